#pragma once

#include "connectionlimits.h"
#include "connectiontable.h"
#include "dialer.h"
#include "inboundstream.h"
#include "listeners.h"
#include "messagenetwork.h"
#include "observedaddresses.h"
#include <p2p/transport/resourcemanager.h>
#include "swarmoptions.h"
#include <p2p/transport/trafficcounter.h>

#include <keys/identitykey.h>

#include <platform/result.h>

#include <QHash>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace IpfsNode::P2p {

class Connection;
class WorkerPool;

// The node's libp2p swarm over TCP: listens on the configured addresses, dials peers,
// upgrades every connection with Noise and Yamux, answers identify and ping, keeps the
// peering peers connected, and carries the exchange protocols' messages on streams. Its
// listeners, dialer, connection limits and connection table are parts of their own; it serves
// the connections they make.
class Swarm final : public MessageNetwork
{
public:
    struct Traffic
    {
        std::uint64_t totalIn = 0;
        std::uint64_t totalOut = 0;
        double rateIn = 0;
        double rateOut = 0;
    };

    Swarm(const IdentityKey &identity, SwarmOptions options);
    ~Swarm() override;
    Q_DISABLE_COPY_MOVE(Swarm)

    // Binds the listen addresses; answers the ones that failed, as lines for the log.
    QStringList listen();
    // Starts accepting, the peering and the once-a-second upkeep. Returns at once.
    void start();
    void stop();

    QByteArray localPeerId() const override;
    void setHandler(const QByteArray &protocol, Handler handler) override;
    std::optional<QByteArray> request(const PeerInfo &peer, const QByteArray &protocol, const QByteArray &message,
                                      Clock::time_point deadline) override;
    bool send(const PeerInfo &peer, const QByteArray &protocol, const QByteArray &message,
              Clock::time_point deadline) override;
    QList<PeerInfo> connectedPeers() const override;
    QList<PeerInfo> connectedPeersSpeaking(const QByteArrayList &protocols) const override;
    void setProtocolsObserver(ProtocolsObserver observer) override;
    // Every peer the address book knows, with the addresses a dial would try.
    QList<PeerInfo> knownPeers() const;
    // A protocol whose inbound streams are handed over whole once agreed on.
    void setStreamTaker(const QByteArray &protocol, StreamServices::StreamTaker taker);
    // More addresses to announce besides where we listen (through relays); called often.
    void setAddressSource(std::function<QList<QByteArray>()> source);
    // Peers whose connections the connection manager keeps (relays holding our reservations).
    void setProtected(std::function<bool(const QByteArray &peerId)> isProtected);
    // Tells every connected peer our addresses again (an identify push), when they changed
    // since the last time.
    void announceAddresses();
    // Called (on the swarm's upkeep thread) after the addresses peers see us at, or those
    // confirmed by dial-backs, changed what we announce; the peers have been told already.
    void setObservedAddressesChanged(std::function<void()> changed);
    // The addresses peers on other networks dialled us back on (AutoNAT), announced with
    // where we listen; empty while we are not found reachable.
    void setConfirmedAddresses(const QList<QByteArray> &addresses);
    // A connection made elsewhere (through a relay) joins the swarm and is served like the
    // others; false when the swarm has no room for it.
    bool adopt(const std::shared_ptr<Connection> &connection);
    // Dials `/p2p-circuit` addresses, which need a relay.
    using CircuitDialer = Dialer::CircuitDialer;
    void setCircuitDialer(CircuitDialer dialer);
    // Called (on a thread of the swarm) once identify has run on a new connection, whether or
    // not the peer answered it.
    void setIdentifiedObserver(std::function<void(const std::shared_ptr<Connection> &)> observer);

    // A connection to the peer, the open one or a new one; `error` says why there is none.
    std::shared_ptr<Connection> connect(const PeerInfo &peer, Deadline deadline, QString *error = nullptr);
    // A new direct connection to the peer at one TCP address, even while another is open;
    // it joins the swarm. `error` says why there is none.
    std::shared_ptr<Connection> dialDirect(const PeerInfo &peer, const QByteArray &address, Deadline deadline,
                                           QString *error = nullptr);
    // Closes every connection to the peer; how many there were.
    int disconnect(const QByteArray &peerId);
    QList<std::shared_ptr<Connection>> connections() const;
    // Where we listen (binary, actual ports, unspecified hosts as this machine's addresses).
    QList<QByteArray> listenAddresses() const;
    // What other peers are told: where we listen, where peers dialled us back and where
    // enough peers see us (or the
    // config's "Announce" instead), its "AppendAnnounce", less its "NoAnnounce"; then the
    // addresses of the address source.
    QList<QByteArray> announcedAddresses() const;
    const IdentityKey &identity() const { return m_identity; }
    const SwarmOptions &options() const { return m_options; }
    ResourceManager &resources() { return m_resources; }
    QByteArrayList protocols() const;
    // Where peers see us from, as their identify says.
    const ObservedAddresses &observedAddresses() const { return m_observed; }
    std::optional<std::chrono::nanoseconds> ping(const std::shared_ptr<Connection> &connection, Deadline deadline);

    Traffic traffic() const;
    Traffic peerTraffic(const QByteArray &peerId) const;
    Traffic protocolTraffic(const QByteArray &protocol) const;
    // Bytes held for all connections: their streams' windows and the messages being handled.
    qsizetype memoryUsed() const { return m_resources.used(); }

private:
    struct PeeringState
    {
        PeerInfo peer;
        std::chrono::milliseconds backoff{0};
        Deadline nextAttempt;
        bool dialling = false;
    };
    struct ProtocolTraffic
    {
        std::uint64_t in = 0, out = 0;
        RateMeter<> rateIn, rateOut;
    };

    void spawn(std::function<void()> work);
    bool isStopping() const;
    void accepted(int fd);
    // Serves an admitted connection on this thread until it ends.
    void serve(const std::shared_ptr<Connection> &connection);
    void identify(const std::shared_ptr<Connection> &connection);
    void pushIdentify(const std::shared_ptr<Connection> &connection);
    void learned(Connection &connection, const IdentifyMessage &message);
    // What the peer says it sees us at counts towards announcing it when it dialled us on a
    // listen port over a transport we listen on.
    void sighted(const Connection &connection, const QByteArray &observed);
    // Repeats the open connections' sightings when `refresh`, and tells peers when what we
    // announce changed.
    void keepObservedAddresses(const QList<std::shared_ptr<Connection>> &open, bool refresh);
    QByteArray identifyFor(const Connection &connection) const;
    void countProtocol(const QByteArray &protocol, qsizetype in, qsizetype out);
    void upkeep();
    void keepPeering();

    const IdentityKey m_identity;
    const SwarmOptions m_options;
    StreamServices m_services;
    const std::shared_ptr<TrafficCounter> m_total = std::make_shared<TrafficCounter>();
    ResourceManager m_resources;
    ObservedAddresses m_observed;
    std::unique_ptr<WorkerPool> m_pool;
    ConnectionTable m_table;
    ConnectionLimits m_limits;
    Listeners m_listeners;
    Dialer m_dialer;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stopping = false;
    int m_threads = 0;
    QHash<QByteArray, Handler> m_handlers;
    QHash<QByteArray, StreamServices::StreamTaker> m_takers;
    std::function<QList<QByteArray>()> m_addressSource;
    std::function<void(const std::shared_ptr<Connection> &)> m_identifiedObserver;
    std::mutex m_protocolsLock; // held while the observer runs, so that replacing it waits
    ProtocolsObserver m_protocolsObserver;
    std::function<void()> m_observedChanged;
    QList<QByteArray> m_confirmed;
    std::optional<QList<QByteArray>> m_lastAnnounced; // what the last push told
    QList<QByteArray> m_activated; // the upkeep thread's: the observed and confirmed addresses announced
    QList<PeeringState> m_peering;
    QHash<QByteArray, ProtocolTraffic> m_protocolTraffic;
    RateMeter<> m_rateIn;
    RateMeter<> m_rateOut;
    std::atomic<bool> m_pinging = false;
    std::thread m_upkeepThread;
};

} // namespace IpfsNode::P2p
