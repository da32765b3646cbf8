/*
 * Finds the content path that a domain publishes in its TXT records. lookupDnsLink asks for the
 * "_dnslink." name first and for the domain itself when that holds no usable entry. A failed first
 * lookup ends the search with its error instead of falling back.
 */
#include "dnslink.h"

#include <QList>

using Vorlet::fail;

namespace IpfsNode {

namespace {

std::optional<QByteArray> dnsLinkIn(const QList<QByteArray> &records)
{
    for (const QByteArray &record : records) {
        if (!record.startsWith("dnslink="))
            continue;
        // An entry for another namespace is passed over and the search goes on to the next record.
        const QByteArray path = record.mid(8).trimmed();
        if (path.startsWith("/ipfs/") || path.startsWith("/ipns/"))
            return path;
    }
    return std::nullopt;
}

} // namespace

bool isDomainName(const QByteArray &name)
{
    // The dot requirement turns away single-label names. A trailing dot fails in the loop below,
    // as "example.org." splits into a last label that is empty.
    if (name.isEmpty() || name.size() > 253 || !name.contains('.'))
        return false;
    for (const QByteArray &label : name.split('.')) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith('-') || label.endsWith('-'))
            return false;
        for (char c : label)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
                return false;
    }
    return true;
}

Vorlet::Result<std::optional<QByteArray>> lookupDnsLink(const QByteArray &domain, const DnsResolvers &resolvers,
                                                        std::optional<DnsResolvers::Clock::time_point> deadline)
{
    // A success that carries no link, not an error.
    if (!isDomainName(domain))
        return std::nullopt;
    const auto underscored = resolvers.lookupTxt("_dnslink." + domain, true, deadline);
    if (!underscored)
        return fail(underscored.error());
    if (auto path = dnsLinkIn(underscored->texts))
        return path;
    const auto bare = resolvers.lookupTxt(domain, true, deadline);
    if (!bare)
        return fail(bare.error());
    return dnsLinkIn(bare->texts);
}

} // namespace IpfsNode
