#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <chrono>
#include <optional>

namespace IpfsNode {

// TXT records of one name and how long they may be kept.
struct TxtAnswer
{
    QList<QByteArray> texts;
    std::chrono::seconds ttl{0};
};

// Which names are looked up over DNS-over-HTTPS, from "DNS.Resolvers": a map of domain
// suffixes ("eth.", "example.org.", "." for every name) to resolver URLs; the longest suffix
// that matches wins, and names that none matches go to the system resolver. "eth." has a
// resolver unless the configuration names another.
class DnsResolvers
{
public:
    static constexpr const char *DefaultEthResolver = "https://resolver.cloudflare-eth.com/dns-query";
    // Answers bigger than this or slower than this are refused.
    static constexpr qsizetype MaxAnswerSize = 64 * 1024;
    static constexpr std::chrono::seconds Timeout{10};
    // TTLs are honoured up to a day; at most this many names are kept.
    static constexpr std::chrono::seconds MaxTtl{24 * 3600};
    static constexpr int MaxCachedNames = 1024;

    static DnsResolvers fromConfig(const QJsonObject &config);

    // The resolver URL for `name`, empty for the system resolver.
    QString resolverFor(const QByteArray &name) const;

    using Clock = std::chrono::steady_clock;

    // The TXT records of `name`, from the cache while their TTL lasts (when `useCache`), else
    // through the resolver its suffix names, all within `Timeout` and by `deadline` when given.
    // A name with no records is an empty answer; a resolver that fails, answers slowly or
    // answers nonsense is an error.
    Vorlet::Result<TxtAnswer> lookupTxt(const QByteArray &name, bool useCache = true,
                                        std::optional<Clock::time_point> deadline = std::nullopt) const;

    // A DNS query for the TXT records of `name` and the reading of its answer (RFC 1035 wire
    // form, as DNS-over-HTTPS carries it).
    static QByteArray txtQuery(const QByteArray &name);
    static Vorlet::Result<TxtAnswer> readTxtAnswer(const QByteArray &message, const QByteArray &name);

    static void clearCache();

private:
    QMap<QByteArray, QString> m_resolvers; // lower-case suffix with its final dot → URL
};

} // namespace IpfsNode
