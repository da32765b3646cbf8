/*
 * Keeps provider claims by key, with a second table counting the claims each provider holds. The
 * two change together under one mutex: a claim that is dropped goes through forget, and one that
 * is appended raises the count. Reading passes over expired claims without removing them; add
 * clears them for its own key and expire for all keys.
 */
#include "providerstore.h"

#include <algorithm>

namespace IpfsNode::Dht {

ProviderStore::ProviderStore() : ProviderStore(Limits{}) {}

ProviderStore::ProviderStore(Limits limits) : m_limits(limits) {}

void ProviderStore::add(const QByteArray &key, const P2p::PeerInfo &provider, Clock::time_point now)
{
    P2p::PeerInfo kept{provider.id, {}};
    for (const QByteArray &address : provider.addresses) {
        if (address.size() <= m_limits.addressSize && kept.addresses.size() < m_limits.addressesPerClaim)
            kept.addresses.append(address);
    }
    std::lock_guard lock(m_mutex);
    auto found = m_claims.find(key);
    if (found == m_claims.end()) {
        // Only a new key is refused when the table is full; keys already held still take claims.
        if (m_claims.size() >= m_limits.keys)
            return;
        found = m_claims.insert(key, {});
    }
    QList<Claim> &claims = *found;
    // The provider's own earlier claim and expired ones go; a renewal so keeps its count.
    claims.removeIf([&](const Claim &claim) {
        const bool gone = claim.provider.id == provider.id || claim.expires <= now;
        if (gone)
            forget(claim.provider.id);
        return gone;
    });
    // Tested after the old claim is forgotten, so a provider at 10000 drops to 9999 and can renew.
    // It also comes before the eviction below, so a refused provider pushes nobody out. An empty
    // list is erased, or it would use up one of the keys.
    if (m_claimCounts.value(provider.id) >= m_limits.claimsPerProvider) {
        if (claims.isEmpty())
            m_claims.erase(found);
        return;
    }
    if (claims.size() >= m_limits.providersPerKey) {
        forget(claims.first().provider.id); // the oldest claim makes room
        claims.removeFirst();
    }
    ++m_claimCounts[provider.id];
    claims.append({kept, now + Validity});
}

void ProviderStore::forget(const QByteArray &providerId)
{
    auto count = m_claimCounts.find(providerId);
    // Entries that reach zero are erased, so the table holds only providers with live counts.
    if (count != m_claimCounts.end() && --*count <= 0)
        m_claimCounts.erase(count);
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
        it->removeIf([&](const Claim &claim) {
            if (claim.expires > now)
                return false;
            forget(claim.provider.id);
            return true;
        });
        it = it->isEmpty() ? m_claims.erase(it) : std::next(it);
    }
}

int ProviderStore::keyCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_claims.size());
}

} // namespace IpfsNode::Dht
