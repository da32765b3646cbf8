#pragma once

#include "memorybudget.h"
#include "streamquota.h"

#include <QByteArray>
#include <QHash>

#include <memory>
#include <mutex>

namespace IpfsNode::P2p {

// The memory the swarm's scopes may hold, in bytes.
struct ResourceLimits
{
    static constexpr qsizetype SwarmMemory = qsizetype(1) << 30;
    static constexpr qsizetype PeerMemory = 128 * 1024 * 1024;
    // The data of a connection's streams and the messages being read and handled.
    static constexpr qsizetype ConnectionMemory = 64 * 1024 * 1024;
    // What an open connection holds beside its streams' data: the secure channel's buffer (up
    // to a Noise frame and a read, 128 KiB), the session's frame buffer (as much again after
    // frames of the largest size peers send) and its reader thread's stack. Measured on the
    // running node: 31-68 KiB a connection that carried small requests, about 340 KiB one
    // that carried a 1 MiB message, what the allocator keeps of freed buffers included.
    static constexpr qsizetype ConnectionCost = 256 * 1024;
    static constexpr qsizetype ProtocolMemory = 256 * 1024 * 1024;
    // Inbound streams of one protocol that one peer may hold open at once, over all its
    // connections: a quarter of a connection's windows, so that no protocol takes the room of
    // the others.
    static constexpr int ProtocolStreams = 64;

    qsizetype swarm = SwarmMemory;
    qsizetype peer = PeerMemory;
    qsizetype connection = ConnectionMemory;
    qsizetype protocol = ProtocolMemory;
    int protocolStreams = ProtocolStreams;

    // The limits scaled to a whole budget of `swarmBytes` ("Swarm.ResourceMgr.MaxMemory"):
    // each scope keeps its share of the whole.
    static ResourceLimits scaledTo(qsizetype swarmBytes);
};

// The swarm's memory limits: one budget for the whole swarm, one for each peer (shared by its
// connections), one for each connection and one for each protocol's streams and messages; and
// each peer's share of inbound streams of each protocol. A connection holds its own cost in
// its budget while open; a stream holds its state, its data and the window it gave beyond the
// first (see `YamuxStream`). Above a budget new connections and streams are refused, window
// updates wait, and data or a message that does not fit costs its stream, not the connection.
class ResourceManager final
{
public:
    explicit ResourceManager(ResourceLimits limits = {});
    Q_DISABLE_COPY_MOVE(ResourceManager)

    // A new connection's budget, within its peer's and the swarm's.
    std::shared_ptr<MemoryBudget> connectionScope(const QByteArray &peerId);
    // What the messages of one protocol, from all peers, may hold while read and handled.
    std::shared_ptr<MemoryBudget> protocolScope(const QByteArray &protocol);
    // The peer's inbound streams by protocol, shared by its connections.
    std::shared_ptr<StreamQuota> streamQuota(const QByteArray &peerId);
    qsizetype used() const { return m_swarm->used(); }

private:
    const ResourceLimits m_limits;
    const std::shared_ptr<MemoryBudget> m_swarm;
    std::mutex m_lock;
    QHash<QByteArray, std::weak_ptr<MemoryBudget>> m_peers;
    QHash<QByteArray, std::weak_ptr<StreamQuota>> m_quotas;
    QHash<QByteArray, std::shared_ptr<MemoryBudget>> m_protocols;
};

} // namespace IpfsNode::P2p
