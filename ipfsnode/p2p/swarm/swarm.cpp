#include "swarm.h"

#include "addressresolver.h"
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
#include <QNetworkInterface>
#include <QRandomGenerator>

#include <algorithm>
#include <tuple>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace IpfsNode::P2p {

static Q_LOGGING_CATEGORY(lcSwarm, "VorletSwarm", QtInfoMsg)

namespace {

constexpr auto PingInterval = std::chrono::seconds(30);

Deadline earliest(Deadline a, Deadline b)
{
    return std::min(a, b);
}

int bindListener(const Multiaddress::TcpEndpoint &endpoint, QString *error)
{
    const bool v6 = endpoint.host.protocol() == QAbstractSocket::IPv6Protocol;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (v6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_storage address{};
    const socklen_t length = toSocketAddress(endpoint, address);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, 128) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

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

Swarm::Swarm(const IdentityKey &identity, SwarmOptions options)
    : m_identity(identity), m_options(std::move(options)), m_resources(m_options.resources),
      m_pool(std::make_unique<WorkerPool>(m_options.workerThreads, 4096)), m_addressBook(m_identity.peerIdBytes())
{
    m_services.protocols = [this] { return protocols(); };
    m_services.identify = [this](const Connection &connection) { return identifyFor(connection); };
    m_services.identified = [this](Connection &connection, const IdentifyMessage &message) {
        learned(connection, message);
    };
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
    for (const PeerInfo &peer : m_options.peeringPeers)
        m_peering.append({peer, std::chrono::milliseconds(0), std::chrono::steady_clock::now(), false});
}

Swarm::~Swarm()
{
    stop();
}

QStringList Swarm::listen()
{
    QStringList failures;
    for (const QByteArray &address : m_options.listenAddresses) {
        const auto endpoint = Multiaddress::tcpEndpoint(address);
        QString error;
        const int fd = endpoint ? bindListener(*endpoint, &error) : -1;
        if (fd < 0) {
            failures.append(u"swarm: cannot listen on "_s + Multiaddress::toText(address).value_or(u"?"_s)
                            + u": "_s + error);
            continue;
        }
        Multiaddress::TcpEndpoint bound = *endpoint;
        bound.port = localEndpoint(fd).port;
        std::lock_guard lock(m_lock);
        m_listeners.append({fd, Multiaddress::fromEndpoint(bound)});
    }
    return failures;
}

void Swarm::start()
{
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wakePipe[0] = m_wakePipe[1] = -1;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    m_upkeepThread = std::thread([this] { upkeep(); });
}

void Swarm::stop()
{
    QList<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(m_lock);
        if (m_stopping)
            return;
        m_stopping = true;
        for (const auto &list : std::as_const(m_connections))
            open += list;
        m_changed.notify_all();
    }
    if (m_wakePipe[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write(m_wakePipe[1], &byte, 1);
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    if (m_upkeepThread.joinable())
        m_upkeepThread.join();
    for (const auto &connection : open)
        connection->close();
    {
        // Readers end once their sockets are shut; dials end at their deadlines.
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] {
            for (const auto &list : std::as_const(m_connections))
                for (const auto &connection : list)
                    connection->close();
            return m_threads == 0;
        });
    }
    m_pool->stop();
    for (const Listener &listener : std::as_const(m_listeners))
        ::close(listener.fd);
    m_listeners.clear();
    for (int &fd : m_wakePipe)
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
}

void Swarm::spawn(std::function<void()> work)
{
    {
        std::lock_guard lock(m_lock);
        ++m_threads;
    }
    std::thread([this, work = std::move(work)] {
        work();
        std::lock_guard lock(m_lock);
        --m_threads;
        m_changed.notify_all();
    }).detach();
}

QByteArray Swarm::localPeerId() const
{
    return m_identity.peerIdBytes();
}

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
    std::lock_guard lock(m_lock);
    m_protected = std::move(isProtected);
}

void Swarm::announceAddresses()
{
    const QList<QByteArray> announced = announcedAddresses();
    {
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
    std::lock_guard lock(m_lock);
    m_circuitDialer = std::move(dialer);
}

void Swarm::setIdentifiedObserver(std::function<void(const std::shared_ptr<Connection> &)> observer)
{
    std::lock_guard lock(m_lock);
    m_identifiedObserver = std::move(observer);
}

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
        std::lock_guard lock(m_lock);
        source = m_addressSource;
    }
    if (source)
        for (const QByteArray &address : source())
            if (!out.contains(address))
                out.append(address);
    return out;
}

bool Swarm::adopt(const std::shared_ptr<Connection> &connection)
{
    if (!admit(connection))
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
    std::sort(out.begin(), out.end());
    return out;
}

QList<QByteArray> Swarm::listenAddresses() const
{
    QList<QByteArray> out;
    std::lock_guard lock(m_lock);
    for (const Listener &listener : m_listeners) {
        const auto endpoint = Multiaddress::tcpEndpoint(listener.address);
        if (!endpoint)
            continue;
        if (!endpoint->host.isEqual(QHostAddress::AnyIPv4) && !endpoint->host.isEqual(QHostAddress::AnyIPv6)) {
            out.append(listener.address);
            continue;
        }
        for (const QHostAddress &host : QNetworkInterface::allAddresses()) {
            if (host.protocol() != endpoint->host.protocol() || host.isLinkLocal() || !host.scopeId().isEmpty())
                continue;
            out.append(Multiaddress::fromEndpoint({host, endpoint->port}));
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void Swarm::acceptLoop()
{
    for (;;) {
        QList<pollfd> fds;
        {
            std::lock_guard lock(m_lock);
            if (m_stopping)
                return;
            for (const Listener &listener : std::as_const(m_listeners))
                fds.append({listener.fd, POLLIN, 0});
        }
        fds.append({m_wakePipe[0], POLLIN, 0});
        // The stop writes to the wake pipe; only without one is the stop looked for each second.
        if (::poll(fds.data(), nfds_t(fds.size()), m_wakePipe[0] >= 0 ? -1 : 1000) < 0 && errno != EINTR)
            return;
        for (qsizetype i = 0; i + 1 < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0)
                accepted(fd);
        }
    }
}

void Swarm::placeHandshake(const QHostAddress &host)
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
        if (chosen < 0 || sent < least) {
            chosen = i;
            least = sent;
        }
    }
    if (chosen >= 0) {
        m_handshakes[chosen].socket->shutdown(); // its upgrade fails at once
        m_handshakes.removeAt(chosen);
    }
}

void Swarm::accepted(int fd)
{
    auto socket = std::make_shared<TcpSocket>(fd);
    const QHostAddress host = socket->remoteEndpoint().host;
    QList<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(m_lock);
        if (m_stopping)
            return;
        for (const auto &list : std::as_const(m_connections))
            open += list;
    }
    // With every place taken, an idle connection gives its place up: the newcomer may be an
    // honest peer behind the address the idle ones come from.
    if (open.size() >= m_options.maxConnections()) {
        const auto idle = idlestConnection(open);
        if (!idle)
            return; // refused: the socket closes
        idle->close();
    }
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_lock);
        if (m_stopping)
            return;
        placeHandshake(host);
        id = ++m_nextHandshake;
        m_handshakes.append({id, host, socket});
    }
    spawn([this, socket, id] {
        auto connection = Connection::upgrade(socket, m_identity, Connection::Direction::Inbound, {}, m_total,
                                              m_options.limits, &m_resources,
                                              deadlineIn(m_options.inboundHandshakeTimeout));
        {
            std::lock_guard lock(m_lock);
            m_handshakes.removeIf([id](const PendingHandshake &pending) { return pending.id == id; });
        }
        if (connection && admit(connection))
            serve(connection);
    });
}

bool Swarm::admit(const std::shared_ptr<Connection> &connection)
{
    const QByteArray peerId = connection->peerId();
    std::lock_guard lock(m_lock);
    if (m_stopping || peerId == m_identity.peerIdBytes())
        return false;
    QList<std::shared_ptr<Connection>> &list = m_connections[peerId];
    list.removeIf([](const auto &c) { return c->isClosed(); });
    if (list.size() >= m_options.maxConnectionsPerPeer) {
        if (list.isEmpty())
            m_connections.remove(peerId);
        return false;
    }
    list.append(connection);
    m_changed.notify_all();
    return true;
}

void Swarm::serve(const std::shared_ptr<Connection> &connection)
{
    std::weak_ptr<Connection> weak = connection;
    connection->session().setHandlers(
        [this, weak](const std::shared_ptr<YamuxStream> &stream) {
            if (const auto c = weak.lock())
                stream->setAttachment(std::make_shared<InboundStream>(c, m_services));
        },
        [](const std::shared_ptr<YamuxStream> &stream) {
            if (const auto server = std::static_pointer_cast<InboundStream>(stream->attachment()))
                server->process(stream);
        });
    // Not on the worker pool: a slow peer must not hold up the requests of others.
    spawn([this, connection] { identify(connection); });
    const QString reason = connection->session().run();
    qCDebug(lcSwarm).noquote() << "connection with" << base58Encode(connection->peerId()) << "ended:" << reason;
    connection->close();
    {
        std::lock_guard lock(m_lock);
        auto it = m_connections.find(connection->peerId());
        if (it != m_connections.end()) {
            it->removeAll(connection);
            if (it->isEmpty()) {
                m_connections.erase(it);
                m_addressBook.disconnected(connection->peerId());
            }
        }
        m_changed.notify_all();
    }
}

std::shared_ptr<Connection> Swarm::openConnection(const QByteArray &peerId) const
{
    // A direct connection before one through a relay, which its limits will end.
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

std::shared_ptr<Connection> Swarm::connect(const PeerInfo &peer, Deadline deadline, QString *error)
{
    QString ignored;
    QString &why = error ? *error : ignored;
    if (peer.id == m_identity.peerIdBytes()) {
        why = u"dial to self attempted"_s;
        return nullptr;
    }
    if (auto open = openConnection(peer.id))
        return open;
    std::shared_future<std::shared_ptr<Connection>> pending;
    std::promise<std::shared_ptr<Connection>> mine;
    {
        std::lock_guard lock(m_lock);
        if (m_stopping) {
            why = u"the swarm is stopping"_s;
            return nullptr;
        }
        if (m_dials.contains(peer.id)) {
            pending = m_dials.value(peer.id);
        } else {
            m_dials.insert(peer.id, mine.get_future().share());
        }
    }
    if (pending.valid()) {
        // Someone dials this peer already: its outcome is ours.
        if (pending.wait_until(deadline) != std::future_status::ready) {
            why = u"dial timed out"_s;
            return nullptr;
        }
        auto connection = pending.get();
        if (!connection)
            why = u"all dials failed"_s;
        return connection;
    }
    auto connection = dial(peer, deadline, &why);
    mine.set_value(connection);
    std::lock_guard lock(m_lock);
    m_dials.remove(peer.id);
    return connection;
}

std::shared_ptr<Connection> Swarm::dial(const PeerInfo &peer, Deadline deadline, QString *error)
{
    QList<QByteArray> addresses = peer.addresses;
    {
        std::lock_guard lock(m_lock);
        for (const QByteArray &known : m_addressBook.addresses(peer.id))
            if (!addresses.contains(known))
                addresses.append(known);
    }
    QList<QByteArray> resolved = AddressResolver::resolve(addresses, peer.id, deadline, [this] {
        std::lock_guard lock(m_lock);
        return m_stopping;
    });
    // Through a relay only when no direct address answers.
    std::stable_partition(resolved.begin(), resolved.end(),
                          [](const QByteArray &address) { return !Multiaddress::circuit(address); });
    *error = u"no dialable address"_s;
    for (const QByteArray &address : std::as_const(resolved)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            *error = u"dial timed out"_s;
            break;
        }
        const auto named = Multiaddress::peerId(address);
        if (named && *named != peer.id)
            continue;
        if (Multiaddress::circuit(address)) {
            CircuitDialer dialer;
            {
                std::lock_guard lock(m_lock);
                dialer = m_circuitDialer;
            }
            auto relayed = dialer ? dialer(peer, address, deadline) : nullptr;
            if (!relayed) {
                *error = u"failed to dial "_s + Multiaddress::toText(address).value_or(QString());
                continue;
            }
            if (!adopt(relayed)) {
                *error = u"connection refused: too many connections to the peer"_s;
                relayed->close();
                return nullptr;
            }
            error->clear();
            return relayed;
        }
        const auto endpoint = Multiaddress::tcpEndpoint(address);
        if (!endpoint || endpoint->port == 0 || Multiaddress::isUnroutable(endpoint->host))
            continue;
        bool refused = false;
        if (auto connection = dialTcp(peer, address, deadline, error, &refused))
            return connection;
        if (refused)
            return nullptr;
    }
    return nullptr;
}

std::shared_ptr<Connection> Swarm::dialDirect(const PeerInfo &peer, const QByteArray &address, Deadline deadline,
                                              QString *error)
{
    QString ignored;
    QString &why = error ? *error : ignored;
    const auto endpoint = Multiaddress::tcpEndpoint(address);
    if (!endpoint || endpoint->port == 0 || Multiaddress::isUnroutable(endpoint->host) || peer.id == localPeerId()) {
        why = u"no dialable address"_s;
        return nullptr;
    }
    return dialTcp(peer, address, deadline, &why, nullptr);
}

std::shared_ptr<Connection> Swarm::dialTcp(const PeerInfo &peer, const QByteArray &address, Deadline deadline,
                                           QString *error, bool *refused)
{
    const auto endpoint = Multiaddress::tcpEndpoint(address);
    auto socket = TcpSocket::connect(*endpoint, earliest(deadline, deadlineIn(m_options.dialTimeout)));
    if (!socket) {
        *error = u"failed to dial "_s + Multiaddress::toText(address).value_or(QString());
        return nullptr;
    }
    auto connection = Connection::upgrade(std::move(socket), m_identity, Connection::Direction::Outbound, peer.id,
                                          m_total, m_options.limits, &m_resources,
                                          earliest(deadline, deadlineIn(m_options.handshakeTimeout)));
    if (!connection) {
        *error = u"failed to negotiate security with "_s + Multiaddress::toText(address).value_or(QString());
        return nullptr;
    }
    if (!admit(connection)) {
        *error = u"connection refused: too many connections to the peer"_s;
        if (refused)
            *refused = true;
        connection->close();
        return nullptr;
    }
    {
        std::lock_guard lock(m_lock);
        m_addressBook.reached(peer.id, address);
    }
    spawn([this, connection] { serve(connection); });
    error->clear();
    return connection;
}

int Swarm::disconnect(const QByteArray &peerId)
{
    QList<std::shared_ptr<Connection>> list;
    {
        std::lock_guard lock(m_lock);
        list = m_connections.value(peerId);
    }
    for (const auto &connection : list)
        connection->close();
    return int(list.size());
}

QList<std::shared_ptr<Connection>> Swarm::connections() const
{
    QList<std::shared_ptr<Connection>> out;
    std::lock_guard lock(m_lock);
    for (const auto &list : m_connections)
        for (const auto &connection : list)
            if (!connection->isClosed())
                out.append(connection);
    return out;
}

QList<PeerInfo> Swarm::connectedPeers() const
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
        if (remote.isEmpty())
            continue;
        const QList<QByteArray> known = m_addressBook.addresses(it.key());
        out.append({it.key(), known.isEmpty() ? remote : known});
    }
    return out;
}

QList<PeerInfo> Swarm::connectedPeersSpeaking(const QByteArrayList &protocols) const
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
            if (const auto identified = connection->identified())
                speaks = speaks || std::any_of(protocols.begin(), protocols.end(), [&](const QByteArray &protocol) {
                    return identified->protocols.contains(protocol);
                });
        }
        if (!speaks)
            continue;
        const QList<QByteArray> known = m_addressBook.addresses(it.key());
        out.append({it.key(), known.isEmpty() ? remote : known});
    }
    return out;
}

QList<PeerInfo> Swarm::knownPeers() const
{
    QList<PeerInfo> out;
    std::lock_guard lock(m_lock);
    for (const QByteArray &id : m_addressBook.peerIds())
        if (QList<QByteArray> addresses = m_addressBook.addresses(id); !addresses.isEmpty())
            out.append({id, std::move(addresses)});
    return out;
}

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
    countProtocol(protocol, 0, framed.size());
    if (!stream->write(framed, deadline)) {
        stream->reset();
        return std::nullopt;
    }
    auto reply = reader->readMessage(InboundStream::MaxRequest, deadline);
    if (reply)
        countProtocol(protocol, reply->size(), 0);
    stream->closeWrite();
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
    const bool ok = stream->write(framed, deadline);
    if (ok)
        stream->closeWrite();
    else
        stream->reset();
    return ok;
}

std::optional<std::chrono::nanoseconds> Swarm::ping(const std::shared_ptr<Connection> &connection, Deadline deadline)
{
    StreamReader *reader = nullptr;
    std::unique_ptr<StreamReader> holder;
    const auto stream = openProtocol(*connection, Protocol::Ping, reader, holder, deadline);
    if (!stream)
        return std::nullopt;
    QByteArray payload(32, '\0');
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
        if (decoded && decoded->keyBelongsTo(connection->peerId()))
            learned(*connection, *decoded);
    }
    std::function<void(const std::shared_ptr<Connection> &)> observer;
    {
        std::lock_guard lock(m_lock);
        observer = m_identifiedObserver;
    }
    if (observer)
        observer(connection);
    ping(connection, deadlineIn(std::chrono::seconds(10)));
}

void Swarm::learned(Connection &connection, const IdentifyMessage &message)
{
    connection.setIdentified(message);
    m_observed.add(message.observedAddress, connection.peerId());
    sighted(connection, message.observedAddress);
    std::lock_guard lock(m_lock);
    m_addressBook.identified(connection.peerId(), message.listenAddresses);
    if (!m_connections.contains(connection.peerId())) // it left meanwhile
        m_addressBook.disconnected(connection.peerId());
}

void Swarm::sighted(const Connection &connection, const QByteArray &observed)
{
    // Only a connection to our listen port shows how our listen port looks from outside: ours
    // out go from ports of the system's choice.
    if (connection.isRelayed() || connection.direction() != Connection::Direction::Inbound)
        return;
    const auto seen = Multiaddress::tcpEndpoint(observed);
    const auto from = Multiaddress::tcpEndpoint(connection.remoteAddress());
    if (!seen || !from)
        return;
    bool ourTransport = false;
    {
        std::lock_guard lock(m_lock);
        for (const Listener &listener : std::as_const(m_listeners)) {
            const auto bound = Multiaddress::tcpEndpoint(listener.address);
            ourTransport = ourTransport || (bound && bound->host.protocol() == seen->host.protocol());
        }
    }
    if (ourTransport)
        m_observed.sighted(observed, connection.peerId(), from->host);
}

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
    std::sort(activated.begin(), activated.end());
    if (activated == m_activated)
        return;
    m_activated = activated;
    announceAddresses();
    std::function<void()> changed;
    {
        std::lock_guard lock(m_lock);
        changed = m_observedChanged;
    }
    if (changed)
        changed();
}

QByteArray Swarm::identifyFor(const Connection &connection) const
{
    IdentifyMessage message;
    message.protocolVersion = "ipfs/0.1.0";
    message.agentVersion = agentVersion;
    message.publicKey = m_identity.publicProtobuf();
    // A peer elsewhere is not told of addresses only those nearby can reach.
    const auto circuit = Multiaddress::circuit(connection.remoteAddress());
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

Swarm::Traffic Swarm::peerTraffic(const QByteArray &peerId) const
{
    Traffic out;
    std::lock_guard lock(m_lock);
    for (const auto &connection : m_connections.value(peerId)) {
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
    const ProtocolTraffic t = m_protocolTraffic.value(protocol);
    return {t.in, t.out, t.rateIn.rate, t.rateOut.rate};
}

void Swarm::upkeep()
{
    auto lastPing = std::chrono::steady_clock::now();
    auto lastSightings = lastPing;
    for (;;) {
        {
            std::unique_lock lock(m_lock);
            if (m_changed.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; }))
                return;
            m_rateIn.sample(m_total->in());
            m_rateOut.sample(m_total->out());
            for (ProtocolTraffic &t : m_protocolTraffic) {
                t.rateIn.sample(t.in);
                t.rateOut.sample(t.out);
            }
        }
        const auto open = connections();
        for (const auto &connection : open)
            connection->sampleRates(1.0);
        // A session that ended on a failed write still has its reader waiting for the peer.
        QList<std::shared_ptr<Connection>> ended;
        {
            std::lock_guard lock(m_lock);
            for (const auto &list : std::as_const(m_connections))
                for (const auto &connection : list)
                    if (connection->isClosed())
                        ended.append(connection);
        }
        for (const auto &connection : ended)
            connection->close();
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
        keepPeering();
        trim(open);
    }
}

void Swarm::trim(const QList<std::shared_ptr<Connection>> &open)
{
    if (open.size() <= m_options.highWater)
        return;
    const auto now = std::chrono::steady_clock::now();
    std::function<bool(const QByteArray &)> isProtected;
    {
        std::lock_guard lock(m_lock);
        isProtected = m_protected;
    }
    QList<std::shared_ptr<Connection>> candidates;
    for (const auto &connection : open) {
        const auto &peers = m_options.peeringPeers;
        const bool peering = std::any_of(peers.cbegin(), peers.cend(), [&](const PeerInfo &peer) {
            return peer.id == connection->peerId();
        });
        if (!peering && !(isProtected && isProtected(connection->peerId())) && now - connection->openedAt() >= m_options.gracePeriod)
            candidates.append(connection);
    }
    // The quietest go first.
    std::sort(candidates.begin(), candidates.end(), [](const auto &a, const auto &b) {
        return a->traffic().in() + a->traffic().out() < b->traffic().in() + b->traffic().out();
    });
    const qsizetype excess = open.size() - m_options.lowWater;
    for (qsizetype i = 0; i < std::min(excess, candidates.size()); ++i)
        candidates[i]->close();
}

std::shared_ptr<Connection> Swarm::idlestConnection(const QList<std::shared_ptr<Connection>> &open) const
{
    std::function<bool(const QByteArray &)> isProtected;
    {
        std::lock_guard lock(m_lock);
        isProtected = m_protected;
    }
    QHash<QString, int> perHost;
    for (const auto &connection : open)
        if (const auto endpoint = Multiaddress::tcpEndpoint(connection->remoteAddress()))
            ++perHost[endpoint->host.toString()];
    const auto now = std::chrono::steady_clock::now();
    std::shared_ptr<Connection> chosen;
    std::tuple<bool, int, std::uint64_t> best;
    for (const auto &connection : open) {
        const auto &peers = m_options.peeringPeers;
        if (connection->isClosed() || connection->direction() != Connection::Direction::Inbound
            || now - connection->openedAt() < m_options.gracePeriod
            || std::any_of(peers.cbegin(), peers.cend(), [&](const PeerInfo &peer) { return peer.id == connection->peerId(); })
            || (isProtected && isProtected(connection->peerId())))
            continue;
        // Without open streams first, then from the address holding the most, then the quietest.
        const auto endpoint = Multiaddress::tcpEndpoint(connection->remoteAddress());
        const std::tuple<bool, int, std::uint64_t> rank{
            !connection->session().streams().isEmpty(), -perHost.value(endpoint ? endpoint->host.toString() : QString()),
            connection->traffic().in() + connection->traffic().out()};
        if (!chosen || rank < best) {
            chosen = connection;
            best = rank;
        }
    }
    return chosen;
}

void Swarm::keepPeering()
{
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_lock);
    for (qsizetype i = 0; i < m_peering.size(); ++i) {
        PeeringState &state = m_peering[i];
        if (state.dialling || now < state.nextAttempt)
            continue;
        bool connected = false;
        for (const auto &connection : m_connections.value(state.peer.id))
            connected = connected || !connection->isClosed();
        if (connected) {
            state.backoff = std::chrono::milliseconds(0); // a later loss redials soon
            continue;
        }
        state.dialling = true;
        const PeerInfo peer = state.peer;
        ++m_threads;
        std::thread([this, i, peer] {
            const bool ok = connect(peer, deadlineIn(m_options.dialTimeout)) != nullptr;
            std::lock_guard lock(m_lock);
            PeeringState &done = m_peering[i];
            done.dialling = false;
            if (ok) {
                done.backoff = std::chrono::milliseconds(0);
            } else {
                done.backoff = done.backoff.count() == 0 ? m_options.peeringInitialBackoff
                                                         : std::min(done.backoff * 2, m_options.peeringMaxBackoff);
                done.nextAttempt = std::chrono::steady_clock::now() + jittered(done.backoff);
            }
            --m_threads;
            m_changed.notify_all();
        }).detach();
    }
}

} // namespace IpfsNode::P2p
