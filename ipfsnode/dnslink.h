#pragma once

#include <QByteArray>

#include <optional>

namespace IpfsNode {

// Looks up the DNSLink of `domain` through the system resolver: the TXT records of
// "_dnslink.<domain>", then of the domain itself; the path of the first "dnslink=" entry.
std::optional<QByteArray> lookupDnsLink(const QByteArray &domain);

bool isDomainName(const QByteArray &name);

} // namespace IpfsNode
