/*
 * Hands out the memory budgets and stream quotas that connections draw on. A connection's budget
 * sits under its peer's, which sits under the swarm's, so one reservation counts against all
 * three. Peers are tracked by weak pointers: connections to the same peer share a budget for as
 * long as something holds it.
 */
#include "resourcemanager.h"

#include <algorithm>

namespace IpfsNode::P2p {

ResourceLimits ResourceLimits::scaledTo(qsizetype swarmBytes)
{
    // Small enough for one connection and one of its streams, whatever the setting says.
    constexpr qsizetype Least = 4 * 1024 * 1024;
    ResourceLimits limits;
    limits.swarm = std::max(swarmBytes, Least);
    const auto share = [&limits](qsizetype full) {
        // Scales each default by the swarm's share of its own default, so half the memory halves
        // each limit, but never below 1 MiB. Using double keeps the product from overflowing.
        return std::max<qsizetype>(Least / 4, qsizetype(double(full) * double(limits.swarm) / double(SwarmMemory)));
    };
    limits.peer = share(PeerMemory);
    limits.connection = share(ConnectionMemory);
    limits.protocol = share(ProtocolMemory);
    return limits;
}

ResourceManager::ResourceManager(ResourceLimits limits)
    : m_limits(limits), m_swarm(std::make_shared<MemoryBudget>(limits.swarm))
{
}

std::shared_ptr<MemoryBudget> ResourceManager::connectionScope(const QByteArray &peerId)
{
    std::lock_guard lock(m_lock);
    std::shared_ptr<MemoryBudget> peer = m_peers.value(peerId).lock();
    if (!peer) {
        // Expired entries are swept only once the map is this large; live ones stay, so it can
        // still grow past 1024.
        if (m_peers.size() >= 1024)
            m_peers.removeIf([](const auto &entry) { return entry.value().expired(); });
        peer = std::make_shared<MemoryBudget>(m_limits.peer, m_swarm);
        m_peers.insert(peerId, peer);
    }
    return std::make_shared<MemoryBudget>(m_limits.connection, peer);
}

std::shared_ptr<StreamQuota> ResourceManager::streamQuota(const QByteArray &peerId)
{
    std::lock_guard lock(m_lock);
    std::shared_ptr<StreamQuota> quota = m_quotas.value(peerId).lock();
    if (!quota) {
        if (m_quotas.size() >= 1024)
            m_quotas.removeIf([](const auto &entry) { return entry.value().expired(); });
        quota = std::make_shared<StreamQuota>(m_limits.protocolStreams);
        m_quotas.insert(peerId, quota);
    }
    return quota;
}

std::shared_ptr<MemoryBudget> ResourceManager::protocolScope(const QByteArray &protocol)
{
    std::lock_guard lock(m_lock);
    auto &scope = m_protocols[protocol];
    if (!scope)
        scope = std::make_shared<MemoryBudget>(m_limits.protocol); // ours only: a handful
    return scope;
}

} // namespace IpfsNode::P2p
