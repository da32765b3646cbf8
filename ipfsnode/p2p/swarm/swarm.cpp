/*
 * Keeps the node's connections to peers: it accepts or dials them, serves each on a thread of its
 * own, and opens short streams over them for requests, pings and identify. An accepted socket
 * passes through the handshake and the connection table into serve(); a dialled connection reaches
 * serve() through the dialer's callback. What a peer tells in identify goes through learned() into
 * the table and the observed addresses, which shape what we announce. An upkeep thread handles
 * rates, pings, addresses and peering about once a second. Detached threads are counted, and
 * stop() waits for that count to reach zero.
 */
#include "swarm.h"

#include "connection.h"
#include <p2p/transport/lengthprefix.h>
#include <formats/multiaddress.h>
#include <p2p/transport/multistream.h>
#include "protocolids.h"
#include <p2p/transport/streamreader.h>
#include <p2p/transport/tcpsocket.h>
#include "workerpool.h"
#include <p2p/transport/yamuxstream.h>

#include <formats/multibase.h>
#include <nodeversion.h>

#include <QLoggingCategory>
#include <QRandomGenerator>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace IpfsNode::P2p {

// Debug messages, such as why a connection ended, stay off unless this category is switched on.
static Q_LOGGING_CATEGORY(lcSwarm, "VorletSwarm", QtInfoMsg)

namespace {

// Also the pace at which sightings are refreshed; it has to stay well below SightingLifetime, or
// the reports of open connections would lapse between rounds.
constexpr auto PingInterval = std::chrono::seconds(30);

// For 1000 ms the spread is 250, the random number 0 to 499, and the result 750 to 1249 ms. The
// minimum of 1 keeps the random range from being empty for delays under 4 ms.
std::chrono::milliseconds jittered(std::chrono::milliseconds delay)
{
    // Up to a quarter either way, so peers that lost each other do not redial in step.
    const auto spread = std::max<qint64>(1, delay.count() / 4);
    return delay + std::chrono::milliseconds(QRandomGenerator::global()->bounded(2 * spread) - spread);
}

// Opens a stream on the connection and agrees on the protocol.
std::shared_ptr<YamuxStream> openProtocol(Connection &connection, const QByteArray &protocol, StreamReader *&reader,
                                          std::unique_ptr<StreamReader> &holder, Deadline deadline)
{
    auto stream = connection.session().openStream(deadline);
    if (!stream)
        return nullptr;
    // The negotiation and all later reads share this one reader. The raw pointer points into
    // holder, so the caller must keep holder for as long as it reads.
    holder = std::make_unique<StreamReader>(*stream);
    reader = holder.get();
    if (!Multistream::select(*stream, *reader, protocol, deadline)) {
        stream->reset();
        return nullptr;
    }
    stream->setProtocol(protocol);
    return stream;
}

} // namespace

// Only connects the parts; listening and upkeep begin with listen() and start(). The dialer gets
// two ways back: one to ask whether the swarm is stopping, one to have a connection served on its
// own thread.
Swarm::Swarm(const IdentityKey &identity, SwarmOptions options)
    : m_identity(identity), m_options(std::move(options)), m_resources(m_options.resources),
      m_pool(std::make_unique<WorkerPool>(m_options.workerThreads, 4096)),
      m_table(m_identity.peerIdBytes(), m_options.maxConnectionsPerPeer), m_limits(m_options),
      m_dialer({m_identity, m_options, m_table, m_total, m_resources, [this] { return isStopping(); },
                [this](const std::shared_ptr<Connection> &connection) { spawn([this, connection] { serve(connection); }); }})
{
    m_services.protocols = [this] { return protocols(); };
    m_services.identify = [this](const Connection &connection) { return identifyFor(connection); };
    m_services.identified = [this](Connection &connection, const IdentifyMessage &message) {
        learned(connection, message);
    };
    // The lock is held just for the lookup, and a copy of the handler is returned, so handlers run
    // without it and may call the swarm. An unknown protocol gives an empty function.
    m_services.handler = [this](const QByteArray &protocol) {
        std::lock_guard lock(m_lock);
        return m_handlers.value(protocol);
    };
    m_services.count = [this](const QByteArray &protocol, qsizetype in, qsizetype out) {
        countProtocol(protocol, in, out);
    };
    m_services.taker = [this](const QByteArray &protocol) {
        std::lock_guard lock(m_lock);
        return m_takers.value(protocol);
    };
    m_services.pool = m_pool.get();
    m_services.resources = &m_resources;
    // A zero backoff and a next attempt of now make the first upkeep pass dial these peers. The
    // list must keep its size and order afterwards, because the dialling threads find their entry
    // by index.
    for (const PeerInfo &peer : m_options.peeringPeers)
        m_peering.append({peer, std::chrono::milliseconds(0), std::chrono::steady_clock::now(), false});
}

Swarm::~Swarm()
{
    stop();
}

QStringList Swarm::listen()
{
    return m_listeners.listen(m_options.listenAddresses);
}

void Swarm::start()
{
    // Call listen() first: the accepting thread can sleep without a time limit on the sockets it
    // knew when it went to sleep.
    m_listeners.start([this](int fd) { accepted(fd); }, {.waitTimeout = m_options.inboundHandshakeTimeout});
    m_upkeepThread = std::thread([this] { upkeep(); });
}

// Shuts down in a fixed order: no new connections, then no new work, then the wait for running
// threads, and last the pool and the listening sockets. A second call returns at once, without
// waiting for the first to finish.
void Swarm::stop()
{
    {
        std::lock_guard lock(m_lock);
        if (m_stopping)
            return;
        m_stopping = true;
        m_changed.notify_all();
    }
    const QList<std::shared_ptr<Connection>> open = m_table.stop();
    // The accepting and upkeep threads start other threads, so both are joined before the count is
    // waited on. A counted thread that spawns another is itself still counted, so the number does
    // not touch zero in between.
    m_listeners.stop();
    if (m_upkeepThread.joinable())
        m_upkeepThread.join();
    for (const auto &connection : open)
        connection->close();
    {
        // Readers end once their sockets are shut; dials end at their deadlines.
        std::unique_lock lock(m_lock);
        // closeAll() sits in the predicate so that it is repeated each time a thread ends, not
        // done just once.
        m_changed.wait(lock, [this] {
            m_table.closeAll();
            return m_threads == 0;
        });
    }
    // The pool outlasts the connection threads because inbound streams hold a pointer to it
    // through m_services.
    m_pool->stop();
    m_listeners.close();
}

bool Swarm::isStopping() const
{
    std::lock_guard lock(m_lock);
    return m_stopping;
}

// Runs the work on a detached thread that stop() still waits for. The count goes up before the
// thread exists, so stop() cannot see zero while one is about to start.
void Swarm::spawn(std::function<void()> work)
{
    {
        std::lock_guard lock(m_lock);
        ++m_threads;
    }
    std::thread([this, work = std::move(work)] {
        work();
        // Decrement and notify happen under one lock; otherwise stop() could return, and the swarm
        // be destroyed, before the notify.
        std::lock_guard lock(m_lock);
        --m_threads;
        m_changed.notify_all();
    }).detach();
}

QByteArray Swarm::localPeerId() const
{
    return m_identity.peerIdBytes();
}

// Replacing the handler of a known protocol sends nothing, as the list of protocols peers were
// told is unchanged.
void Swarm::setHandler(const QByteArray &protocol, Handler handler)
{
    bool added = false;
    {
        std::lock_guard lock(m_lock);
        added = !m_handlers.contains(protocol);
        m_handlers.insert(protocol, std::move(handler));
    }
    if (!added)
        return;
    // Peers already connected learn the new protocol from an identify push.
    for (const auto &connection : connections())
        m_pool->post([this, connection] { pushIdentify(connection); });
}

// Runs on a pool thread and gives up after ten seconds. A failure is not reported: the peer just
// keeps what it knew before.
void Swarm::pushIdentify(const std::shared_ptr<Connection> &connection)
{
    const Deadline deadline = deadlineIn(std::chrono::seconds(10));
    StreamReader *reader = nullptr;
    std::unique_ptr<StreamReader> holder;
    if (const auto stream = openProtocol(*connection, Protocol::IdentifyPush, reader, holder, deadline)) {
        if (stream->write(LengthPrefix::encode(identifyFor(*connection)), deadline))
            stream->closeWrite();
        else
            stream->reset();
    }
}

// Unlike setHandler(), this sends no push, so peers already connected learn of the protocol with
// the next identify message they get.
void Swarm::setStreamTaker(const QByteArray &protocol, StreamServices::StreamTaker taker)
{
    std::lock_guard lock(m_lock);
    m_takers.insert(protocol, std::move(taker));
}

void Swarm::setAddressSource(std::function<QList<QByteArray>()> source)
{
    std::lock_guard lock(m_lock);
    m_addressSource = std::move(source);
}

void Swarm::setProtected(std::function<bool(const QByteArray &)> isProtected)
{
    m_limits.setProtected(std::move(isProtected));
}

void Swarm::announceAddresses()
{
    const QList<QByteArray> announced = announcedAddresses();
    {
        // Comparing and storing under one lock means two callers with the same new list cause one
        // round of pushes, not two.
        std::lock_guard lock(m_lock);
        if (m_lastAnnounced == announced)
            return; // peers know these already
        m_lastAnnounced = announced;
    }
    for (const auto &connection : connections())
        m_pool->post([this, connection] { pushIdentify(connection); });
}

void Swarm::setObservedAddressesChanged(std::function<void()> changed)
{
    std::lock_guard lock(m_lock);
    m_observedChanged = std::move(changed);
}

void Swarm::setConfirmedAddresses(const QList<QByteArray> &addresses)
{
    std::lock_guard lock(m_lock);
    m_confirmed = addresses; // announced from the next upkeep on
}

void Swarm::setCircuitDialer(CircuitDialer dialer)
{
    m_dialer.setCircuitDialer(std::move(dialer));
}

void Swarm::setIdentifiedObserver(std::function<void(const std::shared_ptr<Connection> &)> observer)
{
    std::lock_guard lock(m_lock);
    m_identifiedObserver = std::move(observer);
}

// Configured announce addresses replace all that we found out ourselves: listen, confirmed and
// observed ones. The appended addresses come on top in either case. All of these must pass
// mayAnnounce(); those of the address source are added afterwards and only checked for duplicates.
QList<QByteArray> Swarm::announcedAddresses() const
{
    QList<QByteArray> own = m_options.announce;
    if (own.isEmpty()) {
        QList<QByteArray> confirmed;
        {
            std::lock_guard lock(m_lock);
            confirmed = m_confirmed;
        }
        own = listenAddresses() + confirmed + m_observed.activated();
    }
    own += m_options.appendAnnounce;
    QList<QByteArray> out;
    for (const QByteArray &address : std::as_const(own))
        if (!out.contains(address) && m_options.mayAnnounce(address))
            out.append(address);
    std::function<QList<QByteArray>()> source;
    {
        // The source is copied out and called without the lock, since it is outside code that may
        // call back into the swarm.
        std::lock_guard lock(m_lock);
        source = m_addressSource;
    }
    if (source)
        for (const QByteArray &address : source())
            if (!out.contains(address))
                out.append(address);
    return out;
}

// False means the table did not take the connection; it is then neither served nor closed here,
// and remains the caller's to deal with.
bool Swarm::adopt(const std::shared_ptr<Connection> &connection)
{
    if (!m_table.admit(connection))
        return false;
    spawn([this, connection] { serve(connection); });
    return true;
}

QByteArrayList Swarm::protocols() const
{
    QByteArrayList out{Protocol::Identify, Protocol::IdentifyPush, Protocol::Ping};
    {
        std::lock_guard lock(m_lock);
        out += m_handlers.keys();
        out += m_takers.keys();
    }
    // Sorted, so the same handlers and takers give the same list each time.
    std::sort(out.begin(), out.end());
    return out;
}

QList<QByteArray> Swarm::listenAddresses() const
{
    return m_listeners.addresses();
}

// Runs on the accepting thread, so it must not block: the handshake moves to a thread of its own.
// The socket object owns the descriptor from the first line, and every early return closes it by
// letting that object go.
void Swarm::accepted(int fd)
{
    auto socket = std::make_shared<TcpSocket>(fd);
    const QHostAddress host = socket->remoteEndpoint().host;
    if (isStopping())
        return;
    const QList<std::shared_ptr<Connection>> open = m_table.held();
    // With every place taken, an idle connection gives its place up: the newcomer may be an
    // honest peer behind the address the idle ones come from.
    if (open.size() >= m_options.maxConnections()) {
        const auto idle = m_limits.idlestConnection(open);
        if (!idle)
            return; // refused: the socket closes
        // Closing only starts the departure: the idle connection's serve() takes it out of the
        // table when its session ends.
        idle->close();
    }
    if (isStopping())
        return;
    // Registered before its thread starts and ended as soon as upgrade() returns, successful or
    // not, so every begin has its end.
    const std::uint64_t id = m_limits.beginHandshake(host, socket);
    spawn([this, socket, id] {
        auto connection = Connection::upgrade(socket, m_identity, Connection::Direction::Inbound, {}, m_total,
                                              m_options.limits, &m_resources,
                                              deadlineIn(m_options.inboundHandshakeTimeout));
        m_limits.endHandshake(id);
        // If the upgrade failed or the table refuses, the last reference goes with this thread and
        // nothing is served.
        if (connection && m_table.admit(connection))
            serve(connection);
    });
}

// Blocks for as long as the connection lives, so it needs a thread of its own. The table entry is
// removed here, after the session has ended.
void Swarm::serve(const std::shared_ptr<Connection> &connection)
{
    // The session keeps these handlers and the connection keeps the session, so a strong pointer
    // in them would form a ring that is never freed.
    std::weak_ptr<Connection> weak = connection;
    connection->session().setHandlers(
        [this, weak](const std::shared_ptr<YamuxStream> &stream) {
            if (const auto c = weak.lock())
                stream->setAttachment(std::make_shared<InboundStream>(c, m_services));
        },
        [](const std::shared_ptr<YamuxStream> &stream) {
            // The attachment is missing if the connection was already gone when the stream opened;
            // such a stream is not processed.
            if (const auto server = std::static_pointer_cast<InboundStream>(stream->attachment()))
                server->process(stream);
        });
    // Not on the worker pool: a slow peer must not hold up the requests of others.
    spawn([this, connection] { identify(connection); });
    // Reads frames until the session ends, so the handlers above have to be set by now.
    const QString reason = connection->session().run();
    qCDebug(lcSwarm).noquote() << "connection with" << base58Encode(connection->peerId()) << "ended:" << reason;
    connection->close();
    m_table.remove(connection);
}

std::shared_ptr<Connection> Swarm::connect(const PeerInfo &peer, Deadline deadline, QString *error)
{
    return m_dialer.connect(peer, deadline, error);
}

std::shared_ptr<Connection> Swarm::dialDirect(const PeerInfo &peer, const QByteArray &address, Deadline deadline,
                                              QString *error)
{
    return m_dialer.dialDirect(peer, address, deadline, error);
}

// Returns how many connections were told to close, 0 if there was none. They leave the table a
// little later, as their serve() calls return.
int Swarm::disconnect(const QByteArray &peerId)
{
    const QList<std::shared_ptr<Connection>> list = m_table.held(peerId);
    for (const auto &connection : list)
        connection->close();
    return int(list.size());
}

QList<std::shared_ptr<Connection>> Swarm::connections() const
{
    return m_table.connections();
}

QList<PeerInfo> Swarm::connectedPeers() const
{
    return m_table.connectedPeers();
}

QList<PeerInfo> Swarm::connectedPeersSpeaking(const QByteArrayList &protocols) const
{
    return m_table.connectedPeersSpeaking(protocols);
}

// learned() holds this same lock while it calls the observer, so once this returns the old one is
// no longer running. For that reason an observer must not call this method itself.
void Swarm::setProtocolsObserver(ProtocolsObserver observer)
{
    std::lock_guard lock(m_protocolsLock);
    m_protocolsObserver = std::move(observer);
}

QList<PeerInfo> Swarm::knownPeers() const
{
    return m_table.knownPeers();
}

// Each request takes a fresh stream on a new or existing connection. One deadline covers dialling,
// negotiation, writing and the reply, so a slow dial leaves less time for the answer.
std::optional<QByteArray> Swarm::request(const PeerInfo &peer, const QByteArray &protocol, const QByteArray &message,
                                         Clock::time_point deadline)
{
    const auto connection = connect(peer, deadline);
    if (!connection)
        return std::nullopt;
    StreamReader *reader = nullptr;
    std::unique_ptr<StreamReader> holder;
    const auto stream = openProtocol(*connection, protocol, reader, holder, deadline);
    if (!stream)
        return std::nullopt;
    const QByteArray framed = LengthPrefix::encode(message);
    // Counted before the write, so a write that fails counts too. The outgoing number includes the
    // length prefix, while the incoming one is the size of the message as readMessage() returns
    // it.
    countProtocol(protocol, 0, framed.size());
    if (!stream->write(framed, deadline)) {
        stream->reset();
        return std::nullopt;
    }
    auto reply = reader->readMessage(InboundStream::MaxRequest, deadline);
    if (reply)
        countProtocol(protocol, reply->size(), 0);
    stream->closeWrite();
    // One reply is all that is wanted, so the stream is given up without waiting for the peer to
    // close its side.
    stream->reset();
    return reply;
}

bool Swarm::send(const PeerInfo &peer, const QByteArray &protocol, const QByteArray &message,
                 Clock::time_point deadline)
{
    const auto connection = connect(peer, deadline);
    if (!connection)
        return false;
    StreamReader *reader = nullptr;
    std::unique_ptr<StreamReader> holder;
    const auto stream = openProtocol(*connection, protocol, reader, holder, deadline);
    if (!stream)
        return false;
    const QByteArray framed = LengthPrefix::encode(message);
    countProtocol(protocol, 0, framed.size());
    // True means the bytes were written, not that the peer acted on them. After success the stream
    // is only closed for writing, because a reset could make the peer drop the message before
    // reading it.
    const bool ok = stream->write(framed, deadline);
    if (ok)
        stream->closeWrite();
    else
        stream->reset();
    return ok;
}

// Measures one round trip on an open stream; the clock starts after the negotiation, so opening
// the stream is not counted. With a missing or wrong echo the connection keeps the latency it had.
std::optional<std::chrono::nanoseconds> Swarm::ping(const std::shared_ptr<Connection> &connection, Deadline deadline)
{
    StreamReader *reader = nullptr;
    std::unique_ptr<StreamReader> holder;
    const auto stream = openProtocol(*connection, Protocol::Ping, reader, holder, deadline);
    if (!stream)
        return std::nullopt;
    QByteArray payload(32, '\0');
    // Fresh random bytes, so that only an echo of this very ping matches.
    QRandomGenerator::system()->generate(payload.begin(), payload.end());
    const auto started = std::chrono::steady_clock::now();
    std::optional<QByteArray> echo;
    if (stream->write(payload, deadline))
        echo = reader->readExactly(payload.size(), deadline);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    stream->closeWrite();
    stream->reset();
    if (!echo || *echo != payload)
        return std::nullopt;
    const auto latency = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
    connection->setLatency(latency);
    return latency;
}

// Asks the peer who it is, tells the observer, and then takes a first latency. It runs beside
// serve(), whose session loop has to be reading for the answers to arrive.
void Swarm::identify(const std::shared_ptr<Connection> &connection)
{
    const Deadline deadline = deadlineIn(std::chrono::seconds(10));
    StreamReader *reader = nullptr;
    std::unique_ptr<StreamReader> holder;
    if (const auto stream = openProtocol(*connection, Protocol::Identify, reader, holder, deadline)) {
        const auto message = reader->readMessage(IdentifyMessage::MaxSize, deadline);
        const auto decoded = message ? IdentifyMessage::decode(*message) : std::nullopt;
        stream->closeWrite();
        stream->reset();
        // A message whose public key does not match the id this connection was made with is
        // dropped, so nothing in it reaches the table or the observed addresses.
        if (decoded && decoded->keyBelongsTo(connection->peerId()))
            learned(*connection, *decoded);
    }
    std::function<void(const std::shared_ptr<Connection> &)> observer;
    {
        std::lock_guard lock(m_lock);
        observer = m_identifiedObserver;
    }
    // Called even if identify failed, so an observer must not count on the connection having
    // identify data.
    if (observer)
        observer(connection);
    ping(connection, deadlineIn(std::chrono::seconds(10)));
}

// Takes in an identify message, whether from our own question or handed over by an inbound stream
// through m_services. The table is updated before the addresses are read back, so the observer
// already gets the ones just told.
void Swarm::learned(Connection &connection, const IdentifyMessage &message)
{
    connection.setIdentified(message);
    m_observed.add(message.observedAddress, connection.peerId());
    sighted(connection, message.observedAddress);
    m_table.identified(connection.peerId(), message.listenAddresses);
    // Held through the callback, which is what lets setProtocolsObserver() promise that the old
    // observer has finished. A connection closed meanwhile is not reported.
    std::lock_guard lock(m_protocolsLock);
    if (!m_protocolsObserver || connection.isClosed())
        return;
    // Where it can be dialled as the connected peers list it: what identify and our dials
    // taught us, else where its connection comes from.
    QList<QByteArray> addresses = m_table.knownAddresses(connection.peerId());
    if (addresses.isEmpty())
        addresses.append(connection.remoteAddress());
    m_protocolsObserver({connection.peerId(), addresses}, message.protocols);
}

void Swarm::sighted(const Connection &connection, const QByteArray &observed)
{
    // Only a connection to our listen port shows how our listen port looks from outside: ours
    // out go from ports of the system's choice.
    if (connection.isRelayed() || connection.direction() != Connection::Direction::Inbound)
        return;
    // Both ends must be plain TCP: the observed address is what gets counted, and the peer's own
    // host decides which network the count belongs to.
    const auto seen = Multiaddress::tcpEndpoint(observed);
    const auto from = Multiaddress::tcpEndpoint(connection.remoteAddress());
    if (!seen || !from)
        return;
    // An address of a protocol none of our sockets listens over cannot be one of our listen ports,
    // so it is not counted.
    if (m_listeners.listensOver(seen->host.protocol()))
        m_observed.sighted(observed, connection.peerId(), from->host);
}

// Called from upkeep(). With refresh set it repeats the reports of the open connections, giving
// them a new time so that they do not expire while the peer stays connected.
void Swarm::keepObservedAddresses(const QList<std::shared_ptr<Connection>> &open, bool refresh)
{
    for (const auto &connection : refresh ? open : QList<std::shared_ptr<Connection>>())
        if (const auto identified = connection->identified(); identified && !connection->isClosed())
            sighted(*connection, identified->observedAddress);
    QList<QByteArray> activated = m_observed.activated();
    {
        std::lock_guard lock(m_lock);
        activated += m_confirmed;
    }
    // activated() orders by number of observers, which shifts often. Sorted by bytes, the list
    // differs only when an address comes or goes, so peers are not sent a push for a mere change
    // of rank.
    std::sort(activated.begin(), activated.end());
    if (activated == m_activated)
        return;
    // m_activated is used without a lock, as only this method on the upkeep thread touches it
    // here.
    m_activated = activated;
    announceAddresses();
    std::function<void()> changed;
    {
        std::lock_guard lock(m_lock);
        // Copied and then called with the lock released, so the callback may use the swarm.
        changed = m_observedChanged;
    }
    if (changed)
        changed();
}

// Builds the message for this one peer: the listen addresses depend on where it connects from, and
// the observed address tells it how we see it.
QByteArray Swarm::identifyFor(const Connection &connection) const
{
    IdentifyMessage message;
    message.protocolVersion = "ipfs/0.1.0";
    message.agentVersion = agentVersion;
    message.publicKey = m_identity.publicProtobuf();
    // A peer elsewhere is not told of addresses only those nearby can reach.
    const auto circuit = Multiaddress::circuit(connection.remoteAddress());
    // For a relayed peer we see only the relay, so the relay's host decides which addresses are of
    // use. If there is no TCP endpoint to judge by, none are left out.
    const auto peer = Multiaddress::tcpEndpoint(circuit ? circuit->relayAddress : connection.remoteAddress());
    for (const QByteArray &address : announcedAddresses())
        if (!peer || Multiaddress::usableFrom(address, peer->host))
            message.listenAddresses.append(address);
    message.observedAddress = connection.remoteAddress();
    message.protocols = protocols();
    return message.encode();
}

void Swarm::countProtocol(const QByteArray &protocol, qsizetype in, qsizetype out)
{
    std::lock_guard lock(m_lock);
    auto it = m_protocolTraffic.find(protocol);
    if (it == m_protocolTraffic.end()) {
        // Bounds the map at 256 names. Protocols already in it go on being counted when it is
        // full; only new ones are passed over.
        if (m_protocolTraffic.size() >= 256)
            return; // protocols are ours or the peers' choice of ours: a handful
        it = m_protocolTraffic.insert(protocol, {});
    }
    it->in += std::uint64_t(in);
    it->out += std::uint64_t(out);
}

Swarm::Traffic Swarm::traffic() const
{
    std::lock_guard lock(m_lock);
    return {m_total->in(), m_total->out(), m_rateIn.rate, m_rateOut.rate};
}

// Adds up the connections held now, so the totals drop when one of them ends.
Swarm::Traffic Swarm::peerTraffic(const QByteArray &peerId) const
{
    Traffic out;
    for (const auto &connection : m_table.held(peerId)) {
        out.totalIn += connection->traffic().in();
        out.totalOut += connection->traffic().out();
        out.rateIn += connection->rateIn();
        out.rateOut += connection->rateOut();
    }
    return out;
}

Swarm::Traffic Swarm::protocolTraffic(const QByteArray &protocol) const
{
    std::lock_guard lock(m_lock);
    // value() gives an empty record for a protocol without traffic and does not add it to the map.
    const ProtocolTraffic t = m_protocolTraffic.value(protocol);
    return {t.in, t.out, t.rateIn.rate, t.rateOut.rate};
}

// The periodic work of the swarm, on one thread until stop(). Whatever takes long is handed to
// other threads, because a slow step here would delay the rates and all the other checks.
void Swarm::upkeep()
{
    auto lastPing = std::chrono::steady_clock::now();
    auto lastSightings = lastPing;
    for (;;) {
        {
            std::unique_lock lock(m_lock);
            // Every ending thread notifies m_changed as well, but the predicate sends those
            // wake-ups back to sleep, so a pass still comes after a full second.
            if (m_changed.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; }))
                return;
            m_rateIn.sample(m_total->in());
            m_rateOut.sample(m_total->out());
            for (ProtocolTraffic &t : m_protocolTraffic) {
                t.rateIn.sample(t.in);
                t.rateOut.sample(t.out);
            }
        }
        // The copied list holds a reference to each connection, so one that closes during this
        // pass stays valid until its end.
        const auto open = connections();
        for (const auto &connection : open) {
            connection->sampleRates(1.0);
            connection->session().resetStalledNegotiations();
            connection->session().grantWithheldWindows();
        }
        // A session that ended on a failed write still has its reader waiting for the peer.
        for (const auto &connection : m_table.ended())
            connection->close();
        // The time is tested first because exchange() sets the flag: the other way round, a pass
        // that is too early would set it with no round to clear it. Ten silent peers at 5 seconds
        // each take 50 seconds, so the next round waits for this one instead of starting at 30.
        if (std::chrono::steady_clock::now() - lastPing >= PingInterval && !m_pinging.exchange(true)) {
            // One round at a time, each peer in turn: it measures latency and keeps idle
            // connections alive.
            lastPing = std::chrono::steady_clock::now();
            spawn([this, open] {
                for (const auto &connection : open)
                    if (!connection->isClosed())
                        ping(connection, deadlineIn(std::chrono::seconds(5)));
                m_pinging = false;
            });
        }
        const bool refresh = std::chrono::steady_clock::now() - lastSightings >= PingInterval;
        if (refresh)
            lastSightings = std::chrono::steady_clock::now();
        keepObservedAddresses(open, refresh);
        // Only starts dials; their results come back on threads of their own.
        keepPeering();
        m_limits.trim(open);
    }
}

// Keeps the configured peers connected. Each entry is connected, being dialled, or waiting for its
// next attempt, and the dialling flag keeps a second dial from starting while the first runs.
void Swarm::keepPeering()
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_lock);
    for (qsizetype i = 0; i < m_peering.size(); ++i) {
        PeeringState &state = m_peering[i];
        if (state.dialling || now < state.nextAttempt)
            continue;
        if (m_table.isConnected(state.peer.id)) {
            state.backoff = std::chrono::milliseconds(0); // a later loss redials soon
            continue;
        }
        state.dialling = true;
        const PeerInfo peer = state.peer;
        // Counted and started by hand, not through spawn(), which would take m_lock again while it
        // is held here.
        ++m_threads;
        std::thread([this, i, peer] {
            // Dialled without the lock, with a copy of the peer; the entry is looked up again by
            // index once the lock is taken.
            const bool ok = connect(peer, deadlineIn(m_options.dialTimeout)) != nullptr;
            std::lock_guard lock(m_lock);
            PeeringState &done = m_peering[i];
            done.dialling = false;
            if (ok) {
                done.backoff = std::chrono::milliseconds(0);
            } else {
                // With an initial backoff of 5 seconds and a maximum of 60, failures wait about 5,
                // 10, 20, 40, 60 and then 60 again. The jitter goes only into the next attempt,
                // not into the stored backoff, so it does not build up by doubling; a 60 second
                // wait becomes 45 to 75.
                done.backoff = done.backoff.count() == 0 ? m_options.peeringInitialBackoff
                                                         : std::min(done.backoff * 2, m_options.peeringMaxBackoff);
                done.nextAttempt = std::chrono::steady_clock::now() + jittered(done.backoff);
            }
            --m_threads;
            // Still under the lock, as in spawn(), so stop() cannot finish before this thread is
            // done with the swarm.
            m_changed.notify_all();
        }).detach();
    }
}

} // namespace IpfsNode::P2p
