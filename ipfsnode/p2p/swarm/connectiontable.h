#pragma once

#include "addressbook.h"
#include "messagenetwork.h"

#include <QByteArrayList>
#include <QHash>

#include <memory>
#include <mutex>

namespace IpfsNode::P2p {

class Connection;

// The swarm's connections by peer, so many to each, and the address book, which learns from
// them: where peers can be dialled is kept under the same lock as who is connected. Locked by
// itself; it calls nothing outside while holding its lock but the connections' own methods.
class ConnectionTable final
{
public:
    ConnectionTable(const QByteArray &localPeerId, int maxPerPeer);
    Q_DISABLE_COPY_MOVE(ConnectionTable)

    // Takes a new connection in; false for one to ourselves, beyond the limit to its peer, or
    // once the table stopped.
    bool admit(const std::shared_ptr<Connection> &connection);
    // An ended connection leaves; its peer's last one leaving tells the address book.
    void remove(const std::shared_ptr<Connection> &connection);
    // Refuses new connections from now on; answers those held, open or closed.
    QList<std::shared_ptr<Connection>> stop();
    void closeAll();

    // A direct connection before one through a relay, which its limits will end; none when the
    // peer has no open one.
    std::shared_ptr<Connection> openConnection(const QByteArray &peerId) const;
    bool isConnected(const QByteArray &peerId) const;
    // The open connections, or every one held, closed ones included.
    QList<std::shared_ptr<Connection>> connections() const;
    QList<std::shared_ptr<Connection>> held() const;
    QList<std::shared_ptr<Connection>> held(const QByteArray &peerId) const;
    QList<std::shared_ptr<Connection>> ended() const;

    QList<PeerInfo> connectedPeers() const;
    QList<PeerInfo> connectedPeersSpeaking(const QByteArrayList &protocols) const;
    QList<PeerInfo> knownPeers() const;

    QList<QByteArray> knownAddresses(const QByteArray &peerId) const;
    void reached(const QByteArray &peerId, const QByteArray &address);
    // Identify's listen addresses; a peer that left meanwhile keeps its circuits a while only.
    void identified(const QByteArray &peerId, const QList<QByteArray> &listenAddresses);

private:
    const QByteArray m_localPeerId;
    const int m_maxPerPeer;
    mutable std::mutex m_lock;
    bool m_stopped = false;
    QHash<QByteArray, QList<std::shared_ptr<Connection>>> m_connections;
    AddressBook m_addressBook;
};

} // namespace IpfsNode::P2p
