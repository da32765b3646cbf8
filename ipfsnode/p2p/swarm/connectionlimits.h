#pragma once

#include "swarmoptions.h"

#include <QHostAddress>
#include <QList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace IpfsNode::P2p {

class Connection;
class TcpSocket;

// What the connection manager allows: places for inbound handshakes, which inbound connection
// gives its place up when all are taken, and which connections close above the high water.
// Peering peers and protected ones keep theirs. Locked by itself.
class ConnectionLimits final
{
public:
    explicit ConnectionLimits(const SwarmOptions &options) : m_options(options) {}
    Q_DISABLE_COPY_MOVE(ConnectionLimits)

    void setProtected(std::function<bool(const QByteArray &peerId)> isProtected);
    // Makes room for one more handshake from `host` and holds its place until it ends.
    std::uint64_t beginHandshake(const QHostAddress &host, const std::shared_ptr<TcpSocket> &socket);
    void endHandshake(std::uint64_t id);
    // The inbound connection that gives its place up when all are taken: past its grace
    // period, neither peering nor protected; none when there is no such one.
    std::shared_ptr<Connection> idlestConnection(const QList<std::shared_ptr<Connection>> &open) const;
    // Closes connections beyond the high water.
    void trim(const QList<std::shared_ptr<Connection>> &open) const;

private:
    struct PendingHandshake
    {
        std::uint64_t id = 0;
        QHostAddress host;
        std::shared_ptr<TcpSocket> socket;
    };

    // With m_lock held.
    void placeHandshake(const QHostAddress &host);
    bool isPeering(const QByteArray &peerId) const;
    std::function<bool(const QByteArray &)> isProtected() const;

    const SwarmOptions &m_options;
    mutable std::mutex m_lock;
    QList<PendingHandshake> m_handshakes; // oldest first
    std::uint64_t m_nextHandshake = 0;
    std::function<bool(const QByteArray &)> m_protected;
};

} // namespace IpfsNode::P2p
