/*
 * Decides who makes way when connections run short of room. A new inbound handshake may push out a
 * pending one, idlestConnection() names an inbound connection to give up but leaves closing it to
 * the caller, and trim() itself closes the quietest ones above the high water. The pending
 * handshakes and the protection callback share one mutex, whereas the open connections are passed
 * in by the caller. Each beginHandshake() returns an id to be handed to endHandshake() when the
 * upgrade is over.
 */
#include "connectionlimits.h"

#include "connection.h"
#include <formats/multiaddress.h>
#include <p2p/transport/tcpsocket.h>

#include <QHash>

#include <algorithm>
#include <tuple>

namespace IpfsNode::P2p {

void ConnectionLimits::setProtected(std::function<bool(const QByteArray &)> isProtected)
{
    std::lock_guard lock(m_lock);
    m_protected = std::move(isProtected);
}

std::function<bool(const QByteArray &)> ConnectionLimits::isProtected() const
{
    // Returns a copy so that the callback runs after the lock is released; it can then take its
    // own time or locks without holding up handshakes.
    std::lock_guard lock(m_lock);
    return m_protected;
}

bool ConnectionLimits::isPeering(const QByteArray &peerId) const
{
    const auto &peers = m_options.peeringPeers;
    return std::any_of(peers.cbegin(), peers.cend(), [&](const PeerInfo &peer) { return peer.id == peerId; });
}

std::uint64_t ConnectionLimits::beginHandshake(const QHostAddress &host, const std::shared_ptr<TcpSocket> &socket)
{
    std::lock_guard lock(m_lock);
    placeHandshake(host);
    // Counts up before use, so the first id is 1 and 0 is never the first one given out.
    const std::uint64_t id = ++m_nextHandshake;
    m_handshakes.append({id, host, socket});
    return id;
}

void ConnectionLimits::endHandshake(std::uint64_t id)
{
    std::lock_guard lock(m_lock);
    // Finds nothing when placeHandshake() has already pushed this one out, so ending it then is
    // harmless.
    m_handshakes.removeIf([id](const PendingHandshake &pending) { return pending.id == id; });
}

void ConnectionLimits::placeHandshake(const QHostAddress &host)
{
    QHash<QString, int> perHost;
    for (const PendingHandshake &pending : std::as_const(m_handshakes))
        ++perHost[pending.host.toString()];
    // A handshake of this address gives its place up, or when all places are taken, one of the
    // busiest address: a flood from some addresses leaves room for the rest. Of those, the one
    // that has sent least gives way, the oldest of equals: peers that share an address (behind
    // one NAT) keep their handshakes under way while connections that say nothing are closed.
    QString gives = host.toString();
    if (perHost.value(gives) < m_options.maxPendingHandshakesPerAddress) {
        if (m_handshakes.size() < m_options.maxPendingHandshakes)
            return;
        // Only a strictly larger count takes over. With all three places taken, two by A and one
        // by B, a newcomer C starts at 0 and the choice ends on A whichever is visited first. If
        // no address holds more than the newcomer's, its own gives way.
        for (auto it = perHost.cbegin(); it != perHost.cend(); ++it)
            if (it.value() > perHost.value(gives))
                gives = it.key();
    }
    qsizetype chosen = -1;
    std::uint64_t least = 0;
    for (qsizetype i = 0; i < m_handshakes.size(); ++i) {
        if (m_handshakes[i].host.toString() != gives)
            continue;
        const std::uint64_t sent = m_handshakes[i].socket->received();
        // The list runs oldest first, so a strict comparison keeps the oldest of those that sent
        // equally little.
        if (chosen < 0 || sent < least) {
            chosen = i;
            least = sent;
        }
    }
    // Stays -1 when the address has nothing pending, as with a limit of zero and an empty list;
    // the newcomer is then added all the same.
    if (chosen >= 0) {
        m_handshakes[chosen].socket->shutdown(); // its upgrade fails at once
        m_handshakes.removeAt(chosen);
    }
}

void ConnectionLimits::trim(const QList<std::shared_ptr<Connection>> &open) const
{
    if (open.size() <= m_options.highWater)
        return;
    const auto now = std::chrono::steady_clock::now();
    const auto isProtected = this->isProtected();
    QList<std::shared_ptr<Connection>> candidates;
    for (const auto &connection : open) {
        if (!isPeering(connection->peerId()) && !(isProtected && isProtected(connection->peerId()))
            && now - connection->openedAt() >= m_options.gracePeriod)
            candidates.append(connection);
    }
    // The quietest go first.
    std::sort(candidates.begin(), candidates.end(), [](const auto &a, const auto &b) {
        return a->traffic().in() + a->traffic().out() < b->traffic().in() + b->traffic().out();
    });
    // Goes down to the low water, not just below the high one, so that the next few connections do
    // not trigger another round. With marks of 100 and 120 and 121 open, 21 are to close; if only
    // 15 are candidates, those 15 do.
    const qsizetype excess = open.size() - m_options.lowWater;
    for (qsizetype i = 0; i < std::min(excess, candidates.size()); ++i)
        candidates[i]->close();
}

std::shared_ptr<Connection> ConnectionLimits::idlestConnection(const QList<std::shared_ptr<Connection>> &open) const
{
    const auto isProtected = this->isProtected();
    QHash<QString, int> perHost;
    for (const auto &connection : open)
        if (const auto endpoint = Multiaddress::tcpEndpoint(connection->remoteAddress()))
            ++perHost[endpoint->host.toString()];
    const auto now = std::chrono::steady_clock::now();
    std::shared_ptr<Connection> chosen;
    std::tuple<bool, int, std::uint64_t> best;
    for (const auto &connection : open) {
        if (connection->isClosed() || connection->direction() != Connection::Direction::Inbound
            || now - connection->openedAt() < m_options.gracePeriod || isPeering(connection->peerId())
            || (isProtected && isProtected(connection->peerId())))
            continue;
        // Without open streams first, then from the address holding the most, then the quietest.
        const auto endpoint = Multiaddress::tcpEndpoint(connection->remoteAddress());
        // Tuples compare from left to right and false sorts before true; the count is negated so
        // that more connections rank lower. Thus (false, -5, 900) goes before (false, -2, 10), and
        // both before (true, -9, 0).
        const std::tuple<bool, int, std::uint64_t> rank{
            !connection->session().streams().isEmpty(), -perHost.value(endpoint ? endpoint->host.toString() : QString()),
            connection->traffic().in() + connection->traffic().out()};
        // `best` means nothing until something is chosen, hence the first test. Of equal ranks the
        // earlier in the list stays.
        if (!chosen || rank < best) {
            chosen = connection;
            best = rank;
        }
    }
    return chosen;
}

} // namespace IpfsNode::P2p
