/*
 * Routes messages between in-process nodes that are owned and looked up by one shared hub. Both
 * ways of sending go through `deliver`, which asks the hub for the target, the link and the
 * silence state, then runs the target's handler and hands its result straight back. The hub and
 * each node have their own mutex, and neither is held while a handler runs or a silent peer is
 * waited for.
 */
#pragma once

// Several nodes' message interfaces in one process: a request runs the other node's handler
// on the caller's thread. Links are explicit, so a test decides who is connected to whom; a
// peer can be made silent (it lets every request run into its deadline).

#include <p2p/swarm/messagenetwork.h>

#include <QHash>
#include <QSet>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace IpfsNode::Testing {

class MemoryHub;

class MemoryNetwork final : public P2p::MessageNetwork
{
public:
    MemoryNetwork(MemoryHub &hub, QByteArray id) : m_hub(hub), m_id(std::move(id)) {}

    QByteArray localPeerId() const override { return m_id; }
    void setHandler(const QByteArray &protocol, Handler handler) override
    {
        std::lock_guard lock(m_mutex);
        if (handler)
            m_handlers.insert(protocol, std::move(handler));
        else
            m_handlers.remove(protocol);
    }
    // An empty result means either that nothing was delivered or that the handler itself gave no
    // reply; `send` does tell these apart, being true in the second case.
    std::optional<QByteArray> request(const P2p::PeerInfo &peer, const QByteArray &protocol,
                                      const QByteArray &message, Clock::time_point deadline) override;
    bool send(const P2p::PeerInfo &peer, const QByteArray &protocol, const QByteArray &message,
              Clock::time_point deadline) override
    {
        return deliver(peer, protocol, message, deadline).first;
    }
    QList<P2p::PeerInfo> connectedPeers() const override;

    // Runs this node's handler as if `from` had sent the message.
    std::optional<QByteArray> receive(const QByteArray &from, const QByteArray &protocol, const QByteArray &message)
    {
        // The handler is copied out and called unlocked, so it may send back to this node or
        // change its handlers without deadlocking on the non-recursive mutex. Removing a handler
        // therefore does not wait for a call already running.
        Handler handler;
        {
            std::lock_guard lock(m_mutex);
            handler = m_handlers.value(protocol);
        }
        if (!handler)
            return std::nullopt;
        return handler(from, message);
    }
    bool serves(const QByteArray &protocol) const
    {
        std::lock_guard lock(m_mutex);
        return m_handlers.contains(protocol);
    }

    // Atomic because requests may run on several threads; counts deliveries made by this node, not
    // refused or timed-out attempts.
    std::atomic<int> messagesSent = 0;

private:
    std::pair<bool, std::optional<QByteArray>> deliver(const P2p::PeerInfo &peer, const QByteArray &protocol,
                                                       const QByteArray &message, Clock::time_point deadline);

    MemoryHub &m_hub;
    QByteArray m_id;
    mutable std::mutex m_mutex;
    QHash<QByteArray, Handler> m_handlers;
};

class MemoryHub final
{
public:
    // Adding an id again destroys its former node, so earlier references and pointers to it
    // dangle. Links and silence are kept by id and carry over to the new node. Adding other ids
    // leaves existing nodes where they are.
    MemoryNetwork &add(const QByteArray &id)
    {
        std::lock_guard lock(m_mutex);
        auto &node = m_nodes[id];
        node = std::make_unique<MemoryNetwork>(*this, id);
        return *node;
    }
    MemoryNetwork *find(const QByteArray &id)
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_nodes.find(id);
        return found == m_nodes.end() ? nullptr : found->second.get();
    }
    void connect(const QByteArray &a, const QByteArray &b)
    {
        std::lock_guard lock(m_mutex);
        // Both directions are stored, "a|b" and "b|a", so a lookup works from either end; linking
        // twice changes nothing.
        m_links.insert(a + '|' + b);
        m_links.insert(b + '|' + a);
    }
    bool connected(const QByteArray &a, const QByteArray &b) const
    {
        std::lock_guard lock(m_mutex);
        return m_links.contains(a + '|' + b);
    }
    QList<P2p::PeerInfo> linksOf(const QByteArray &id) const
    {
        std::lock_guard lock(m_mutex);
        QList<P2p::PeerInfo> peers;
        // Walking the nodes leaves out links to ids that were never added, and gives the peers in
        // id order.
        for (const auto &[other, node] : m_nodes) {
            if (m_links.contains(id + '|' + other))
                peers.append({other, {addressOf(other)}});
        }
        return peers;
    }
    // Affects only what is sent to this id: the silent node can still send to others.
    void silence(const QByteArray &id)
    {
        std::lock_guard lock(m_mutex);
        m_silent.insert(id);
    }
    void speak(const QByteArray &id)
    {
        std::lock_guard lock(m_mutex);
        m_silent.remove(id);
    }
    bool silent(const QByteArray &id) const
    {
        std::lock_guard lock(m_mutex);
        return m_silent.contains(id);
    }
    // The one address a test node is "dialled" at.
    static QByteArray addressOf(const QByteArray &id) { return "mem:" + id; }

private:
    mutable std::mutex m_mutex;
    std::map<QByteArray, std::unique_ptr<MemoryNetwork>> m_nodes;
    QSet<QByteArray> m_links;
    QSet<QByteArray> m_silent;
};

inline std::pair<bool, std::optional<QByteArray>>
MemoryNetwork::deliver(const P2p::PeerInfo &peer, const QByteArray &protocol, const QByteArray &message,
                       Clock::time_point deadline)
{
    MemoryNetwork *target = m_hub.find(peer.id);
    // Dialling needs an address unless the two are connected already.
    const bool reachable = m_hub.connected(m_id, peer.id) || peer.addresses.contains(MemoryHub::addressOf(peer.id));
    if (!target || !reachable || !target->serves(protocol))
        return {false, std::nullopt};
    // Checked after reachability, so an unreachable silent peer fails at once instead of waiting.
    // A timed-out attempt creates no link, and `speak` does not cut short a wait already begun.
    if (m_hub.silent(peer.id)) {
        std::this_thread::sleep_until(deadline);
        return {false, std::nullopt};
    }
    // A peer reached by address alone stays linked, in both directions, so later messages need no
    // address. Linking before the handler runs lets it answer through a request of its own.
    m_hub.connect(m_id, peer.id);
    ++messagesSent;
    return {true, target->receive(m_id, protocol, message)};
}

inline std::optional<QByteArray> MemoryNetwork::request(const P2p::PeerInfo &peer, const QByteArray &protocol,
                                                        const QByteArray &message, Clock::time_point deadline)
{
    return deliver(peer, protocol, message, deadline).second;
}

inline QList<P2p::PeerInfo> MemoryNetwork::connectedPeers() const
{
    return m_hub.linksOf(m_id);
}

} // namespace IpfsNode::Testing
