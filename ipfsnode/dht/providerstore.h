#pragma once

#include <p2p/swarm/messagenetwork.h>

#include <QByteArray>
#include <QHash>
#include <QList>

#include <chrono>
#include <mutex>

namespace IpfsNode::Dht {

// Who said they provide which key (a multihash), each claim kept until it expires. Bounded in
// keys, in providers per key, in claims per provider and in the addresses a claim keeps, so no
// peer can fill the memory with claims.
class ProviderStore final
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto Validity = std::chrono::hours(48);

    struct Limits
    {
        int keys = 100000;
        int providersPerKey = 20;
        int claimsPerProvider = 10000;
        int addressesPerClaim = 8;
        qsizetype addressSize = 256;
    };

    ProviderStore();
    explicit ProviderStore(Limits limits);

    void add(const QByteArray &key, const P2p::PeerInfo &provider, Clock::time_point now = Clock::now());
    QList<P2p::PeerInfo> providers(const QByteArray &key, Clock::time_point now = Clock::now()) const;
    // Drops expired claims.
    void expire(Clock::time_point now = Clock::now());
    int keyCount() const;

private:
    void forget(const QByteArray &providerId); // with m_mutex held

    struct Claim
    {
        P2p::PeerInfo provider;
        Clock::time_point expires;
    };

    const Limits m_limits;
    mutable std::mutex m_mutex;
    QHash<QByteArray, QList<Claim>> m_claims;
    QHash<QByteArray, int> m_claimCounts; // by provider
};

} // namespace IpfsNode::Dht
