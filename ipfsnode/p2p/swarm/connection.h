#pragma once

#include "identifymessage.h"
#include <p2p/transport/securechannel.h>
#include <p2p/transport/tcpsocket.h>
#include <p2p/transport/trafficcounter.h>
#include <p2p/transport/yamuxsession.h>

#include <QByteArrayList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace IpfsNode::P2p {

class ResourceManager;

// One upgraded connection to a peer: TCP, then Noise, then Yamux, with what identify told us.
// Each layer owns the one below (session → channel → socket → traffic counters), so whatever
// still holds a stream of a closed connection writes to live objects, and fails.
class Connection final
{
public:
    enum class Direction { Inbound = 1, Outbound = 2 };

    // Negotiates "/noise" and "/yamux/1.0.0" over `socket`; none when any step fails, the
    // deadline passes or (when dialling) the peer is not `expectedPeer`. The session's memory
    // budget comes from `resources` (within the peer's), when given.
    static std::shared_ptr<Connection> upgrade(std::shared_ptr<TcpSocket> socket, const IdentityKey &identity,
                                               Direction direction, const QByteArray &expectedPeer,
                                               std::shared_ptr<TrafficCounter> total,
                                               YamuxSession::Limits limits, ResourceManager *resources,
                                               Deadline deadline);
    // The same over a stream through a relay: `remoteAddress` names where the peer is,
    // `shutdown` ends the stream so that a reader blocked on it returns, and `counter` is what
    // the stream counts its bytes into (not the swarm's total: the relay's connection has them).
    static std::shared_ptr<Connection> upgradeRelayed(std::shared_ptr<ByteStream> transport, QByteArray remoteAddress,
                                               std::function<void()> shutdown, const IdentityKey &identity,
                                               Direction direction, const QByteArray &expectedPeer,
                                               std::shared_ptr<TrafficCounter> counter,
                                               YamuxSession::Limits limits, ResourceManager *resources,
                                               Deadline deadline);
    ~Connection();
    Q_DISABLE_COPY_MOVE(Connection)

    QByteArray peerId() const { return m_peerId; }
    QByteArray remoteAddress() const { return m_remoteAddress; } // binary, without /p2p
    Direction direction() const { return m_direction; }
    YamuxSession &session() { return *m_session; }
    const TrafficCounter &traffic() const { return *m_traffic; }
    std::chrono::steady_clock::time_point openedAt() const { return m_openedAt; }

    // The last ping's round trip, zero before the first.
    std::chrono::nanoseconds latency() const { return std::chrono::nanoseconds(m_latency.load()); }
    void setLatency(std::chrono::nanoseconds latency) { m_latency = latency.count(); }
    std::optional<IdentifyMessage> identified() const;
    void setIdentified(const IdentifyMessage &message);

    // Ends the session and wakes its reader.
    void close();
    bool isClosed() const { return m_session->isClosed(); }
    // Carried by a relay: limited in time and data by it, and counted in the relay's connection.
    bool isRelayed() const { return m_relayed; }

    // Bytes per second, smoothed; updated once a second by the swarm.
    void sampleRates(double seconds);
    double rateIn() const { return m_rateIn.rate; }
    double rateOut() const { return m_rateOut.rate; }

private:
    explicit Connection(std::shared_ptr<TrafficCounter> counter) : m_traffic(std::move(counter)) {}

    static std::shared_ptr<Connection> establish(std::shared_ptr<ByteStream> transport, QByteArray remoteAddress,
                                                 std::function<void()> shutdown,
                                                 std::shared_ptr<TrafficCounter> counter, const IdentityKey &identity,
                                                 Direction direction, const QByteArray &expectedPeer,
                                                 YamuxSession::Limits limits, ResourceManager *resources,
                                                 Deadline deadline);

    std::shared_ptr<ByteStream> m_transport;
    std::function<void()> m_shutdown;
    bool m_relayed = false;
    std::shared_ptr<YamuxSession> m_session;
    std::shared_ptr<MemoryBudget> m_memory; // holds `ResourceLimits::ConnectionCost` while open
    QByteArray m_peerId;
    QByteArray m_remoteAddress;
    Direction m_direction = Direction::Inbound;
    const std::shared_ptr<TrafficCounter> m_traffic;
    std::chrono::steady_clock::time_point m_openedAt;
    std::atomic<std::int64_t> m_latency = 0;
    mutable std::mutex m_lock;
    std::optional<IdentifyMessage> m_identified;
    RateMeter<std::atomic<double>> m_rateIn;
    RateMeter<std::atomic<double>> m_rateOut;
};

} // namespace IpfsNode::P2p
