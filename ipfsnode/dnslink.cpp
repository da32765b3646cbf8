/*
 * Finds the content path a domain publishes in DNS. The name's form is checked first, then TXT
 * records are queried under the "_dnslink." prefix and, failing that, on the domain itself; the
 * first record with a usable path wins. A failed query and a name without TXT records both give an
 * empty list, so callers cannot tell them apart.
 */
#include "dnslink.h"

#include <QHostAddress>
#include <QList>
#include <QtGlobal>

#include <arpa/nameser.h>
#include <netinet/in.h>
#include <resolv.h>

namespace IpfsNode {

QList<QByteArray> lookupTxt(const QByteArray &name)
{
    QList<QByteArray> out;
    unsigned char answer[8192];
    struct __res_state state {};
    if (res_ninit(&state) != 0)
        return out;
    // "VORLET_DNS_RESOLVER=127.0.0.1:5353" asks one DNS server of the caller's choice instead of
    // the system's (tests start their own on loopback); IPv4 only.
    const QByteArray resolver = qgetenv("VORLET_DNS_RESOLVER");
    if (!resolver.isEmpty()) {
        const qsizetype colon = resolver.lastIndexOf(':');
        const QHostAddress host(QString::fromLatin1(resolver.left(colon)));
        const int port = colon > 0 ? resolver.mid(colon + 1).toInt() : 53;
        // Only this call's own resolver state is changed, so other lookups in the process keep
        // their servers. A host that is no IPv4 literal, or a port outside 1 to 65535, leaves the
        // system's servers in place.
        if (host.protocol() == QAbstractSocket::IPv4Protocol && port > 0 && port < 65536) {
            state.nscount = 1;
            state.nsaddr_list[0].sin_family = AF_INET;
            state.nsaddr_list[0].sin_port = htons(quint16(port));
            state.nsaddr_list[0].sin_addr.s_addr = htonl(host.toIPv4Address());
        }
    }
    const int length = res_nquery(&state, name.constData(), ns_c_in, ns_t_txt, answer, sizeof answer);
    res_nclose(&state);
    if (length <= 0)
        return out;
    ns_msg message;
    if (ns_initparse(answer, length, &message) != 0)
        return out;
    const int count = ns_msg_count(message, ns_s_an);
    for (int i = 0; i < count; ++i) {
        ns_rr record;
        if (ns_parserr(&message, ns_s_an, i, &record) != 0 || ns_rr_type(record) != ns_t_txt)
            continue;
        const unsigned char *data = ns_rr_rdata(record);
        const int size = ns_rr_rdlen(record);
        QByteArray text;
        // TXT data is a run of pieces, each behind one length byte, joined without a separator: 3
        // "abc" 2 "de" gives "abcde". A length that points past the record ends the loop and keeps
        // the pieces read before it.
        for (int pos = 0; pos < size;) {
            const int part = data[pos++];
            if (pos + part > size)
                break;
            text.append(reinterpret_cast<const char *>(data + pos), part);
            pos += part;
        }
        out.append(text);
    }
    return out;
}

namespace {

std::optional<QByteArray> dnsLinkIn(const QList<QByteArray> &records)
{
    for (const QByteArray &record : records) {
        if (!record.startsWith("dnslink="))
            continue;
        // Drops the 8 characters of "dnslink="; a record with another kind of path is passed over
        // and the next one tried.
        const QByteArray path = record.mid(8).trimmed();
        if (path.startsWith("/ipfs/") || path.startsWith("/ipns/"))
            return path;
    }
    return std::nullopt;
}

} // namespace

bool isDomainName(const QByteArray &name)
{
    if (name.isEmpty() || name.size() > 253 || !name.contains('.'))
        return false;
    // A trailing dot leaves an empty last label, so "example.com." is refused.
    for (const QByteArray &label : name.split('.')) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith('-') || label.endsWith('-'))
            return false;
        for (char c : label)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
                return false;
    }
    return true;
}

std::optional<QByteArray> lookupDnsLink(const QByteArray &domain)
{
    if (!isDomainName(domain))
        return std::nullopt;
    if (auto path = dnsLinkIn(lookupTxt("_dnslink." + domain)))
        return path;
    return dnsLinkIn(lookupTxt(domain));
}

} // namespace IpfsNode
