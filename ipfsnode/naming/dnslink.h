#pragma once

#include "dnsresolvers.h"

#include <platform/result.h>

#include <QByteArray>
#include <QList>

#include <optional>

namespace IpfsNode {

// Looks up the DNSLink of `domain`: the TXT records of "_dnslink.<domain>", then of the domain
// itself, through the resolver `resolvers` names for it; the path of the first "dnslink="
// entry. None when `domain` is no domain name or has no DNSLink; an error when a resolver fails.
// Both lookups end by `deadline` when given.
Vorlet::Result<std::optional<QByteArray>> lookupDnsLink(const QByteArray &domain, const DnsResolvers &resolvers,
                                                        std::optional<DnsResolvers::Clock::time_point> deadline = {});

bool isDomainName(const QByteArray &name);

} // namespace IpfsNode
