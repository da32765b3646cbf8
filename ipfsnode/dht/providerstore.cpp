#include "providerstore.h"

namespace IpfsNode::Dht {

ProviderStore::ProviderStore() : ProviderStore(Limits{}) {}

ProviderStore::ProviderStore(Limits limits) : m_limits(limits) {}

void ProviderStore::add(const QByteArray &key, const P2p::PeerInfo &provider, Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    auto found = m_claims.find(key);
    if (found == m_claims.end()) {
        if (m_claims.size() >= m_limits.keys)
            return;
        found = m_claims.insert(key, {});
    }
    QList<Claim> &claims = *found;
    claims.removeIf([&](const Claim &claim) { return claim.provider.id == provider.id || claim.expires <= now; });
    if (claims.size() >= m_limits.providersPerKey)
        claims.removeFirst(); // the oldest claim makes room
    claims.append({provider, now + Validity});
}

QList<P2p::PeerInfo> ProviderStore::providers(const QByteArray &key, Clock::time_point now) const
{
    std::lock_guard lock(m_mutex);
    QList<P2p::PeerInfo> out;
    for (const Claim &claim : m_claims.value(key)) {
        if (claim.expires > now)
            out.append(claim.provider);
    }
    return out;
}

void ProviderStore::expire(Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_claims.begin(); it != m_claims.end();) {
        it->removeIf([&](const Claim &claim) { return claim.expires <= now; });
        it = it->isEmpty() ? m_claims.erase(it) : std::next(it);
    }
}

int ProviderStore::keyCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_claims.size());
}

} // namespace IpfsNode::Dht
