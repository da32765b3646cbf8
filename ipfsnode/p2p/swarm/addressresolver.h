#pragma once

#include <QByteArray>
#include <QList>

#include <chrono>
#include <functional>

namespace IpfsNode::P2p {

// Turns the names in peer addresses into addresses to dial: "/dns4", "/dns6" and "/dns" through
// the system's resolver, "/dnsaddr" through the TXT records of "_dnsaddr.<name>" (followed a few
// levels deep, each name once, keeping only entries for `peerId`). Names under ".invalid" are
// never looked up. Other addresses pass unchanged.
//
// What a peer names costs at most `MaxQueries` DNS queries and ends by `deadline` (or
// `Timeout` from now), sooner once `cancelled` says so; answers, and the lack of one, are kept
// per name for a while, so the same names asked again send nothing. All resolutions together
// send `QueriesPerSecond` on average, in bursts of `QueryBurst`: many peers at ever new names
// cost no more.
namespace AddressResolver {

using Clock = std::chrono::steady_clock;

inline constexpr int MaxQueries = 8;
inline constexpr int QueriesPerSecond = 16;
inline constexpr int QueryBurst = 64;
inline constexpr std::chrono::seconds Timeout{5};
inline constexpr qsizetype MaxAddresses = 32;
// How long answers are kept: the TTL within these bounds; a failed or empty lookup, NegativeTtl.
inline constexpr std::chrono::seconds MinTtl{60};
inline constexpr std::chrono::seconds MaxTtl{3600};
inline constexpr std::chrono::seconds NegativeTtl{60};
inline constexpr int MaxCachedNames = 1024;

QList<QByteArray> resolve(const QList<QByteArray> &addresses, const QByteArray &peerId, Clock::time_point deadline,
                          const std::function<bool()> &cancelled = {});

// Forgets the answers kept and the queries sent lately.
void clearCache();

} // namespace AddressResolver

} // namespace IpfsNode::P2p
