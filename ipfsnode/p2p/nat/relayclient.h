#pragma once

#include <p2p/transport/bytestream.h>
#include "circuitmessage.h"
#include <p2p/swarm/messagenetwork.h>

#include <QHash>
#include <QJsonObject>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace IpfsNode::P2p {

class Connection;
class Swarm;
class YamuxStream;

// The client side of circuit relay v2. While on, it holds reservations with relays (the static
// relays of the config, else connected peers that offer the hop protocol), renews each before
// it runs out and drops it when its relay goes; while one holds, our "/p2p/<relay>/p2p-circuit"
// addresses are announced, and the relay may connect peers to us over the stop protocol: each
// such stream carries a secured, muxed connection like any other, within the relay's limits.
// It also dials peers at their circuit addresses.
class RelayClient final
{
public:
    struct Options
    {
        // "Swarm.RelayClient.Enabled": false keeps it off, true turns it on at start; left out,
        // it waits for `setEnabled` (the node's reachability found private).
        enum class Mode { Auto, On, Off };
        Mode mode = Mode::Auto;
        QList<PeerInfo> staticRelays; // "Swarm.RelayClient.StaticRelays"
        int desiredRelays = 2;
        // A reservation is renewed this long before it ends, or half way when it is shorter,
        // but a relay is asked to renew at most once in renewFloor. One that lapsed all the
        // same is taken again after minInterval.
        std::chrono::seconds renewBefore{120};
        std::chrono::milliseconds renewFloor{1000};
        std::chrono::milliseconds minInterval{60000};
        // After a relay refused or failed, it is asked again after this, doubled each time.
        std::chrono::seconds retryAfter{30};
        std::chrono::seconds maxRetryAfter{600};
        std::chrono::milliseconds timeout{10000}; // each exchange with a relay
        int maxPendingConnects = 16; // stop handshakes at once; a new one past that ends the oldest

        static Options fromConfig(const QJsonObject &config, QStringList *warnings = nullptr);
    };
    struct Reservation
    {
        QByteArray relay;
        std::chrono::steady_clock::time_point expires;
        std::chrono::steady_clock::time_point renewAt;
        QList<QByteArray> addresses; // our circuit addresses through it
        CircuitMessage::Limit limit;
    };

    RelayClient(Swarm &swarm, Options options);
    ~RelayClient();
    Q_DISABLE_COPY_MOVE(RelayClient)

    // Joins the swarm (the stop protocol, the announced addresses, circuit dials) and starts
    // keeping reservations when on. Call before the swarm starts; stop after it stopped
    // (or before), and before it is destroyed.
    void start();
    void stop();

    // The switch: reservations are made while on and dropped when off. In the Auto mode the
    // node's reachability sets it (on while private); "Enabled" false keeps it off.
    void setEnabled(bool enabled);
    bool isEnabled() const;
    bool followsReachability() const { return m_options.mode == Options::Mode::Auto; }
    QList<Reservation> reservations() const;
    // Our circuit addresses while reservations hold.
    QList<QByteArray> addresses() const;
    // Called (on the client's thread) whenever the addresses change.
    void setAddressesChanged(std::function<void()> changed);

    // Dials `peer` through the relay a circuit address names; the connection is not yet in the
    // swarm.
    std::shared_ptr<Connection> dial(const PeerInfo &peer, const QByteArray &address, Deadline deadline);

    static constexpr char HopProtocol[] = "/libp2p/circuit/relay/0.2.0/hop";
    static constexpr char StopProtocol[] = "/libp2p/circuit/relay/0.2.0/stop";

private:
    struct PendingConnect
    {
        std::uint64_t id = 0;
        std::shared_ptr<YamuxStream> stream;
    };
    struct Backoff
    {
        std::chrono::seconds delay{0};
        std::chrono::steady_clock::time_point until;
    };

    void run();
    void keep();
    // A reservation with the relay on `connection`; `error` says why there is none.
    std::optional<Reservation> reserve(const std::shared_ptr<Connection> &connection, QString *error);
    void failed(const QByteArray &relay, const QString &why);
    void dropAll();
    void accept(const std::shared_ptr<Connection> &relay, const std::shared_ptr<YamuxStream> &stream,
                QByteArray buffered);
    void serveConnect(const std::shared_ptr<Connection> &relay, const std::shared_ptr<YamuxStream> &stream,
                      QByteArray buffered);
    void spawn(std::function<void()> work);
    void changed();

    Swarm &m_swarm;
    const Options m_options;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_enabled = false;
    bool m_stopping = false;
    int m_threads = 0;
    QList<PendingConnect> m_pendingConnects; // oldest first
    std::uint64_t m_nextConnect = 0;
    QHash<QByteArray, Reservation> m_reservations; // by relay
    QHash<QByteArray, Backoff> m_backoff;
    QHash<QByteArray, std::chrono::steady_clock::time_point> m_lastAsked; // by relay
    std::function<void()> m_addressesChanged;
    std::thread m_thread;
};

} // namespace IpfsNode::P2p
