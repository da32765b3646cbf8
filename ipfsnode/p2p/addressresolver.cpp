/*
 * Turns a multiaddress that starts with a DNS name into addresses with the name looked up.
 * resolveInto passes other addresses through, asks the system resolver for dns, dns4 and dns6, and
 * calls itself on the targets in dnsaddr TXT records. All levels append to one list, which drops
 * duplicates and stops growing at MaxAddresses. Failed lookups and unreadable addresses add
 * nothing, so an empty list is the only sign of failure.
 */
#include "addressresolver.h"

#include "multiaddress.h"

#include "../dnslink.h"

#include <QHostAddress>


#include <netdb.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace IpfsNode::P2p {

namespace {

constexpr int MaxDepth = 4;
constexpr qsizetype MaxAddresses = 32;

bool neverResolved(const QString &name)
{
    // Reserved never to exist: asking a DNS server about it is traffic for nothing.
    return name.compare(u"invalid"_s, Qt::CaseInsensitive) == 0 || name.endsWith(u".invalid"_s, Qt::CaseInsensitive);
}

QList<QHostAddress> lookupHost(const QString &name, int family)
{
    QList<QHostAddress> out;
    addrinfo hints{};
    hints.ai_family = family;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &found) != 0)
        return out;
    for (const addrinfo *entry = found; entry && out.size() < MaxAddresses; entry = entry->ai_next) {
        const QHostAddress host(entry->ai_addr);
        if (!host.isNull() && !out.contains(host))
            out.append(host);
    }
    ::freeaddrinfo(found);
    return out;
}

void resolveInto(const QByteArray &address, const QByteArray &peerId, int depth, QList<QByteArray> &out)
{
    const auto text = Multiaddress::toText(address);
    if (!text)
        return;
    const QStringList parts = text->split(u'/');
    const QString protocol = parts.value(1);
    const QString name = parts.value(2);
    const QString rest = parts.mid(3).isEmpty() ? QString() : u'/' + parts.mid(3).join(u'/');
    if (protocol != u"dns"_s && protocol != u"dns4"_s && protocol != u"dns6"_s && protocol != u"dnsaddr"_s) {
        if (!out.contains(address) && out.size() < MaxAddresses)
            out.append(address);
        return;
    }
    if (neverResolved(name))
        return;
    if (protocol == u"dnsaddr"_s) {
        // Ends chains of records that point at each other: dnsaddr names are looked up at depths 0
        // to 3, and one met at depth 4 is dropped.
        if (depth >= MaxDepth)
            return;
        for (const QByteArray &record : lookupTxt("_dnsaddr." + name.toUtf8())) {
            if (!record.startsWith("dnsaddr="))
                continue;
            const auto target = Multiaddress::fromText(QString::fromUtf8(record.mid(8).trimmed()));
            if (!target)
                continue;
            // A target that names another peer is skipped, while one that names none is followed.
            const auto named = Multiaddress::peerId(*target);
            if (named && *named != peerId)
                continue;
            resolveInto(*target, peerId, depth + 1, out);
        }
        return;
    }
    const int family = protocol == u"dns4"_s ? AF_INET : protocol == u"dns6"_s ? AF_INET6 : AF_UNSPEC;
    for (const QHostAddress &host : lookupHost(name, family)) {
        // Chosen by the address found, not by the protocol asked for, because plain "dns" can
        // return both families.
        const QString ip = host.protocol() == QAbstractSocket::IPv6Protocol ? u"/ip6/"_s : u"/ip4/"_s;
        if (const auto resolved = Multiaddress::fromText(QString(ip + host.toString() + rest)))
            if (!out.contains(*resolved) && out.size() < MaxAddresses)
                out.append(*resolved);
    }
}

} // namespace

QList<QByteArray> resolveAddress(const QByteArray &address, const QByteArray &peerId)
{
    QList<QByteArray> out;
    resolveInto(address, peerId, 0, out);
    return out;
}

} // namespace IpfsNode::P2p
