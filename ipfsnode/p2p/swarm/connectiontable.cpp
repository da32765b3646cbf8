/*
 * Keeps the swarm's connections by peer, together with the address book, under one mutex. A
 * connection enters through admit() and normally leaves through remove(); in between it may
 * already be closed, so some queries skip closed ones while held() and ended() still show them.
 * Lists are returned as copies of shared pointers, which lets callers work on them without the
 * lock. For shutdown, stop() bars new entries and closeAll() closes what is there.
 */
#include "connectiontable.h"

#include "connection.h"

#include <algorithm>

namespace IpfsNode::P2p {

ConnectionTable::ConnectionTable(const QByteArray &localPeerId, int maxPerPeer)
    : m_localPeerId(localPeerId), m_maxPerPeer(maxPerPeer), m_addressBook(localPeerId)
{
}

bool ConnectionTable::admit(const std::shared_ptr<Connection> &connection)
{
    const QByteArray peerId = connection->peerId();
    std::lock_guard lock(m_lock);
    // Tested under the lock in which stop() sets the flag: a connection is either in the list
    // stop() returns or refused here, never added unseen afterwards.
    if (m_stopped || peerId == m_localPeerId)
        return false;
    QList<std::shared_ptr<Connection>> &list = m_connections[peerId];
    // Closed connections must not take up a place. With a limit of 2 and one of two closed, the
    // new one gets in. A later remove() of the dropped one finds nothing to take out and leaves
    // the newer ones alone.
    list.removeIf([](const auto &c) { return c->isClosed(); });
    if (list.size() >= m_maxPerPeer) {
        // Reached with an empty list only if the limit is zero or less. The lookup above has then
        // created an entry, which must go: a peer in the map counts as having a connection.
        if (list.isEmpty())
            m_connections.remove(peerId);
        return false;
    }
    list.append(connection);
    return true;
}

void ConnectionTable::remove(const std::shared_ptr<Connection> &connection)
{
    std::lock_guard lock(m_lock);
    auto it = m_connections.find(connection->peerId());
    if (it == m_connections.end())
        return;
    it->removeAll(connection);
    if (it->isEmpty()) {
        m_connections.erase(it);
        // Told only when the peer's last connection leaves. The id is read from the connection
        // because erase() has made `it` invalid.
        m_addressBook.disconnected(connection->peerId());
    }
}

QList<std::shared_ptr<Connection>> ConnectionTable::stop()
{
    std::lock_guard lock(m_lock);
    // The connections stay in the table, so each still needs its remove(); the result may include
    // closed ones.
    m_stopped = true;
    QList<std::shared_ptr<Connection>> out;
    for (const auto &list : std::as_const(m_connections))
        out += list;
    return out;
}

void ConnectionTable::closeAll()
{
    // Held while each connection closes, so nothing that close() runs may call back into this
    // table on the same thread: the mutex is not recursive.
    std::lock_guard lock(m_lock);
    for (const auto &list : std::as_const(m_connections))
        for (const auto &connection : list)
            connection->close();
}

std::shared_ptr<Connection> ConnectionTable::openConnection(const QByteArray &peerId) const
{
    // A fallback only: a direct connection found later in the list still wins, since a relay
    // limits time and data.
    std::shared_ptr<Connection> relayed;
    std::lock_guard lock(m_lock);
    for (const auto &connection : m_connections.value(peerId)) {
        if (connection->isClosed())
            continue;
        if (!connection->isRelayed())
            return connection;
        if (!relayed)
            relayed = connection;
    }
    return relayed;
}

bool ConnectionTable::isConnected(const QByteArray &peerId) const
{
    std::lock_guard lock(m_lock);
    // value() gives an empty list for an unknown peer and adds no entry, unlike operator[].
    const auto list = m_connections.value(peerId);
    return std::any_of(list.cbegin(), list.cend(), [](const auto &connection) { return !connection->isClosed(); });
}

QList<std::shared_ptr<Connection>> ConnectionTable::connections() const
{
    QList<std::shared_ptr<Connection>> out;
    std::lock_guard lock(m_lock);
    for (const auto &list : m_connections)
        for (const auto &connection : list)
            if (!connection->isClosed())
                out.append(connection);
    return out;
}

QList<std::shared_ptr<Connection>> ConnectionTable::held() const
{
    QList<std::shared_ptr<Connection>> out;
    std::lock_guard lock(m_lock);
    for (const auto &list : std::as_const(m_connections))
        out += list;
    return out;
}

QList<std::shared_ptr<Connection>> ConnectionTable::held(const QByteArray &peerId) const
{
    std::lock_guard lock(m_lock);
    return m_connections.value(peerId);
}

QList<std::shared_ptr<Connection>> ConnectionTable::ended() const
{
    QList<std::shared_ptr<Connection>> out;
    std::lock_guard lock(m_lock);
    // Only reports them; they keep their entries until remove() is called for each.
    for (const auto &list : std::as_const(m_connections))
        for (const auto &connection : list)
            if (connection->isClosed())
                out.append(connection);
    return out;
}

QList<PeerInfo> ConnectionTable::connectedPeers() const
{
    // Where each can be dialled: what identify and our own dials taught us, else the address
    // its connection comes from.
    QList<PeerInfo> out;
    std::lock_guard lock(m_lock);
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        QList<QByteArray> remote;
        for (const auto &connection : it.value())
            if (!connection->isClosed())
                remote.append(connection->remoteAddress());
        // The peer has nothing but closed connections awaiting removal, so it does not count as
        // connected.
        if (remote.isEmpty())
            continue;
        const QList<QByteArray> known = m_addressBook.addresses(it.key());
        out.append({it.key(), known.isEmpty() ? remote : known});
    }
    return out;
}

QList<PeerInfo> ConnectionTable::connectedPeersSpeaking(const QByteArrayList &protocols) const
{
    // A peer that never finished identify (one that does not read) has said nothing it speaks.
    QList<PeerInfo> out;
    std::lock_guard lock(m_lock);
    for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
        QList<QByteArray> remote;
        bool speaks = false;
        for (const auto &connection : it.value()) {
            if (connection->isClosed())
                continue;
            remote.append(connection->remoteAddress());
            // One open connection that names one of the protocols is enough, while `remote`
            // gathers the addresses of all open ones. An empty `protocols` matches no peer.
            if (const auto identified = connection->identified())
                speaks = speaks || std::any_of(protocols.begin(), protocols.end(), [&](const QByteArray &protocol) {
                    return identified->protocols.contains(protocol);
                });
        }
        // Also covers peers with no open connection, as `speaks` can only turn true after an
        // address was added.
        if (!speaks)
            continue;
        const QList<QByteArray> known = m_addressBook.addresses(it.key());
        out.append({it.key(), known.isEmpty() ? remote : known});
    }
    return out;
}

QList<PeerInfo> ConnectionTable::knownPeers() const
{
    QList<PeerInfo> out;
    std::lock_guard lock(m_lock);
    // Peers the book lists without an address are left out, as there is nowhere to dial them.
    for (const QByteArray &id : m_addressBook.peerIds())
        if (QList<QByteArray> addresses = m_addressBook.addresses(id); !addresses.isEmpty())
            out.append({id, std::move(addresses)});
    return out;
}

QList<QByteArray> ConnectionTable::knownAddresses(const QByteArray &peerId) const
{
    std::lock_guard lock(m_lock);
    return m_addressBook.addresses(peerId);
}

void ConnectionTable::reached(const QByteArray &peerId, const QByteArray &address)
{
    std::lock_guard lock(m_lock);
    m_addressBook.reached(peerId, address);
}

void ConnectionTable::identified(const QByteArray &peerId, const QList<QByteArray> &listenAddresses)
{
    std::lock_guard lock(m_lock);
    m_addressBook.identified(peerId, listenAddresses);
    // If remove() ran first, its disconnected() came before the line above, and the book would go
    // on treating the peer as connected. An entry holding only closed connections still counts
    // here, because its own remove() is yet to come.
    if (!m_connections.contains(peerId)) // it left meanwhile
        m_addressBook.disconnected(peerId);
}

} // namespace IpfsNode::P2p
