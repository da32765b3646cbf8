#pragma once

#include <QByteArray>
#include <QList>

namespace IpfsNode::P2p {

// Turns the names in peer addresses into addresses to dial: "/dns4", "/dns6" and "/dns" through
// the system's resolver, "/dnsaddr" through the TXT records of "_dnsaddr.<name>" (followed a few
// levels deep, keeping only entries for `peerId`). Names under ".invalid" are never looked up.
// Other addresses pass unchanged.
QList<QByteArray> resolveAddress(const QByteArray &address, const QByteArray &peerId);

} // namespace IpfsNode::P2p
