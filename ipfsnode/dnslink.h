#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace IpfsNode {

// Looks up the DNSLink of `domain` through the system resolver: the TXT records of
// "_dnslink.<domain>", then of the domain itself; the path of the first "dnslink=" entry.
std::optional<QByteArray> lookupDnsLink(const QByteArray &domain);

bool isDomainName(const QByteArray &name);

// The TXT records of `name` through the system resolver (or VORLET_DNS_RESOLVER's server).
QList<QByteArray> lookupTxt(const QByteArray &name);

} // namespace IpfsNode
