#include "addressresolver.h"

#include <formats/multiaddress.h>

#include <naming/dnsresolvers.h>

#include <QHash>
#include <QHostAddress>
#include <QSet>

#include <mutex>

#include <netdb.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace IpfsNode::P2p::AddressResolver {

namespace {

constexpr int MaxDepth = 4;
// Records looked at in one resolution, over all the names it follows.
constexpr int MaxSteps = 256;

struct CachedLookup
{
    QList<QByteArray> values; // TXT texts, or host addresses in text form
    Clock::time_point expires;
};

std::mutex cacheMutex;
QHash<QByteArray, CachedLookup> cache;

std::optional<QList<QByteArray>> cached(const QByteArray &key)
{
    std::lock_guard lock(cacheMutex);
    const auto found = cache.constFind(key);
    if (found == cache.constEnd())
        return std::nullopt;
    if (found->expires <= Clock::now()) {
        cache.erase(found);
        return std::nullopt;
    }
    return found->values;
}

void keep(const QByteArray &key, const QList<QByteArray> &values, std::chrono::seconds ttl)
{
    const auto now = Clock::now();
    const auto kept = values.isEmpty() ? NegativeTtl : std::clamp(ttl, MinTtl, MaxTtl);
    std::lock_guard lock(cacheMutex);
    if (cache.size() >= MaxCachedNames && !cache.contains(key)) {
        for (auto it = cache.begin(); it != cache.end();)
            it = it->expires <= now ? cache.erase(it) : std::next(it);
        if (cache.size() >= MaxCachedNames)
            cache.erase(cache.begin());
    }
    cache.insert(key, {values, now + kept});
}

// The queries all resolutions may still send now.
std::mutex bucketMutex;
double bucket = QueryBurst;
Clock::time_point bucketFilled = Clock::now();

bool takeQuery()
{
    std::lock_guard lock(bucketMutex);
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - bucketFilled).count();
    bucket = std::min<double>(QueryBurst, bucket + seconds * QueriesPerSecond);
    bucketFilled = now;
    if (bucket < 1)
        return false;
    bucket -= 1;
    return true;
}

bool neverResolved(const QString &name)
{
    // Reserved never to exist: asking a DNS server about it is traffic for nothing.
    return name.compare(u"invalid"_s, Qt::CaseInsensitive) == 0 || name.endsWith(u".invalid"_s, Qt::CaseInsensitive);
}

QList<QByteArray> lookupHost(const QString &name, int family)
{
    QList<QByteArray> out;
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(name.toUtf8().constData(), nullptr, &hints, &found) != 0)
        return out;
    for (const addrinfo *entry = found; entry && out.size() < MaxAddresses; entry = entry->ai_next) {
        const QHostAddress host(entry->ai_addr);
        const QByteArray text = (host.protocol() == QAbstractSocket::IPv6Protocol ? "/ip6/" : "/ip4/")
                              + host.toString().toLatin1();
        if (!host.isNull() && !out.contains(text))
            out.append(text);
    }
    ::freeaddrinfo(found);
    return out;
}

// Whether the address starts with a name to look up ("/dns", "/dns4", "/dns6", "/dnsaddr").
bool isNamed(const QByteArray &address)
{
    return !address.isEmpty() && quint8(address.at(0)) >= 0x35 && quint8(address.at(0)) <= 0x38;
}

class Resolution
{
public:
    Resolution(const QByteArray &peerId, Clock::time_point deadline, const std::function<bool()> &cancelled)
        : m_peerId(peerId), m_deadline(std::min(deadline, Clock::now() + Timeout)), m_cancelled(cancelled),
          m_server(qgetenv("VORLET_DNS_RESOLVER"))
    {
    }

    void resolveInto(const QByteArray &address, int depth)
    {
        if (m_out.size() >= MaxAddresses)
            return;
        const auto text = Multiaddress::toText(address);
        if (!text)
            return;
        const QStringList parts = text->split(u'/');
        const QString protocol = parts.value(1);
        const QString name = parts.value(2).toLower();
        const QString rest = parts.mid(3).isEmpty() ? QString() : u'/' + parts.mid(3).join(u'/');
        if (protocol != u"dns"_s && protocol != u"dns4"_s && protocol != u"dns6"_s && protocol != u"dnsaddr"_s) {
            append(address);
            return;
        }
        if (neverResolved(name))
            return;
        if (protocol == u"dnsaddr"_s) {
            // A name met again adds nothing new: a tree of records that loops ends here.
            if (depth >= MaxDepth || m_followed.contains(name))
                return;
            m_followed.insert(name);
            for (const QByteArray &record : lookup("txt", name)) {
                if (++m_steps > MaxSteps)
                    return;
                if (!record.startsWith("dnsaddr="))
                    continue;
                const auto target = Multiaddress::fromText(QString::fromUtf8(record.mid(8).trimmed()));
                if (!target)
                    continue;
                const auto named = Multiaddress::peerId(*target);
                if (named && *named != m_peerId)
                    continue;
                resolveInto(*target, depth + 1);
                if (m_out.size() >= MaxAddresses || m_steps > MaxSteps)
                    return;
            }
            return;
        }
        for (const QByteArray &host : lookup(protocol.toLatin1(), name))
            if (const auto resolved = Multiaddress::fromText(QString(QString::fromLatin1(host) + rest)))
                append(*resolved);
    }

    QList<QByteArray> addresses() const { return m_out; }

private:
    void append(const QByteArray &address)
    {
        if (!m_out.contains(address) && m_out.size() < MaxAddresses)
            m_out.append(address);
    }

    // What `kind` ("txt", "dns", "dns4", "dns6") of lookup of `name` answers: from the cache, else
    // through a query while the budget and the time last.
    QList<QByteArray> lookup(const QByteArray &kind, const QString &name)
    {
        const QByteArray key = m_server + ' ' + kind + ' ' + name.toUtf8();
        if (auto hit = cached(key))
            return *hit;
        if (m_queries >= MaxQueries || Clock::now() >= m_deadline || (m_cancelled && m_cancelled()) || !takeQuery())
            return {};
        ++m_queries;
        QList<QByteArray> values;
        std::chrono::seconds ttl{0};
        if (kind == "txt") {
            const auto answer = DnsResolvers().lookupTxt("_dnsaddr." + name.toUtf8(), false, m_deadline);
            if (answer) {
                values = answer->texts;
                ttl = answer->ttl;
            }
        } else {
            values = lookupHost(name, kind == "dns4" ? AF_INET : kind == "dns6" ? AF_INET6 : AF_UNSPEC);
        }
        // A lookup cut short by the deadline tells nothing about the name: it is not kept.
        if (!values.isEmpty() || Clock::now() + std::chrono::seconds(1) < m_deadline)
            keep(key, values, ttl);
        return values;
    }

    const QByteArray m_peerId;
    const Clock::time_point m_deadline;
    const std::function<bool()> &m_cancelled;
    const QByteArray m_server; // the DNS server tests name, part of what the cache is keyed by
    int m_queries = 0;
    int m_steps = 0;
    QSet<QString> m_followed;
    QList<QByteArray> m_out;
};

} // namespace

QList<QByteArray> resolve(const QList<QByteArray> &addresses, const QByteArray &peerId, Clock::time_point deadline,
                          const std::function<bool()> &cancelled)
{
    // The addresses to dial as they are come first: names the peer added cannot crowd them out.
    Resolution resolution(peerId, deadline, cancelled);
    for (const bool named : {false, true})
        for (const QByteArray &address : addresses)
            if (isNamed(address) == named)
                resolution.resolveInto(address, 0);
    return resolution.addresses();
}

void clearCache()
{
    {
        std::lock_guard lock(cacheMutex);
        cache.clear();
    }
    std::lock_guard lock(bucketMutex);
    bucket = QueryBurst;
    bucketFilled = Clock::now();
}

} // namespace IpfsNode::P2p::AddressResolver
