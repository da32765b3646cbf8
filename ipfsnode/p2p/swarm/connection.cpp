/*
 * Turns a byte stream, a TCP socket or one through a relay, into an encrypted and multiplexed
 * connection to a peer whose identity the handshake has shown. Both entry points end in
 * establish(), which agrees on Noise, runs its handshake, agrees on Yamux inside the secured
 * channel, reserves memory and only then starts the session. A step that fails returns null, and
 * the half-built object is dropped with what it holds. Afterwards the object is shared: the
 * identify message is guarded by a mutex, while close() tells the peer first and then cuts the
 * transport.
 */
#include "connection.h"

#include <p2p/transport/multistream.h>
#include "protocolids.h"
#include <p2p/transport/resourcemanager.h>
#include <p2p/transport/streamreader.h>

namespace IpfsNode::P2p {

namespace {

// The dialling side proposes the protocol and the other side answers from a list of one, so the
// two ends must run this with opposite values of `dialling`. Bytes read beyond the negotiation
// stay in `reader`, and the caller has to pass them on.
bool agree(ByteStream &stream, StreamReader &reader, bool dialling, const char *protocol, Deadline deadline)
{
    if (dialling)
        return Multistream::select(stream, reader, protocol, deadline);
    return Multistream::negotiate(stream, reader, {QByteArray(protocol)}, deadline).has_value();
}

} // namespace

std::shared_ptr<Connection> Connection::upgrade(std::shared_ptr<TcpSocket> socket, const IdentityKey &identity,
                                                Direction direction, const QByteArray &expectedPeer,
                                                std::shared_ptr<TrafficCounter> total,
                                                YamuxSession::Limits limits, ResourceManager *resources,
                                                Deadline deadline)
{
    const QByteArray remote = Multiaddress::fromEndpoint(socket->remoteEndpoint());
    auto counter = std::make_shared<TrafficCounter>(std::move(total));
    // Set before the handshake starts, so that its bytes are counted too.
    socket->setCounter(counter);
    // A second reference for the closure: `socket` is moved in the same call below, and the order
    // in which arguments are evaluated is not fixed.
    const std::shared_ptr<TcpSocket> tcp = socket;
    return establish(std::move(socket), remote, [tcp] { tcp->shutdown(); }, std::move(counter), identity, direction,
                     expectedPeer, std::move(limits), resources, deadline);
}

std::shared_ptr<Connection> Connection::upgradeRelayed(std::shared_ptr<ByteStream> transport, QByteArray remoteAddress,
                                                std::function<void()> shutdown, const IdentityKey &identity,
                                                Direction direction, const QByteArray &expectedPeer,
                                                std::shared_ptr<TrafficCounter> counter,
                                                YamuxSession::Limits limits, ResourceManager *resources,
                                                Deadline deadline)
{
    auto connection = establish(std::move(transport), std::move(remoteAddress), std::move(shutdown),
                                std::move(counter), identity, direction, expectedPeer,
                                std::move(limits), resources, deadline);
    // Set before anyone else can see the connection, which is why a plain bool is enough.
    if (connection)
        connection->m_relayed = true;
    return connection;
}

std::shared_ptr<Connection> Connection::establish(std::shared_ptr<ByteStream> transport, QByteArray remoteAddress,
                                                  std::function<void()> shutdown,
                                                  std::shared_ptr<TrafficCounter> counter, const IdentityKey &identity,
                                                  Direction direction, const QByteArray &expectedPeer,
                                                  YamuxSession::Limits limits, ResourceManager *resources,
                                                  Deadline deadline)
{
    // The constructor is private, which rules out make_shared. An early return below destroys this
    // object while m_memory is still null, so nothing is released that was not reserved.
    std::shared_ptr<Connection> connection(new Connection(std::move(counter)));
    connection->m_direction = direction;
    connection->m_openedAt = std::chrono::steady_clock::now();
    connection->m_remoteAddress = std::move(remoteAddress);
    connection->m_shutdown = std::move(shutdown);
    const bool dialling = direction == Direction::Outbound;

    StreamReader plain(*transport);
    if (!agree(*transport, plain, dialling, Protocol::Noise, deadline))
        return nullptr;
    // The reader may already hold the first bytes of the Noise handshake; without takeBuffered()
    // they would be lost and the handshake would stall or fail.
    std::shared_ptr<SecureChannel> channel = SecureChannel::establish(transport, plain.takeBuffered(), identity,
                                                                      dialling, expectedPeer, deadline);
    if (!channel)
        return nullptr;
    StreamReader secured(*channel);
    if (!agree(*channel, secured, dialling, Protocol::Yamux, deadline))
        return nullptr;
    // Taken from the channel, not from `expectedPeer`, and only now known; the memory scope below
    // is looked up by it.
    connection->m_peerId = channel->remotePeerId();
    if (resources) {
        // What the connection holds whatever its streams carry (its reader, the channel's and
        // the session's buffers) has its place in the peer's and the swarm's budgets, or the
        // connection is not made.
        limits.memory = resources->connectionScope(connection->m_peerId);
        if (!limits.memory->reserve(ResourceLimits::ConnectionCost))
            return nullptr;
        // Kept only after the reservation succeeded, since the destructor gives back
        // ConnectionCost whenever this is set.
        connection->m_memory = limits.memory;
    }
    // Comes after the budget is in `limits`, so that the session draws on the same scope as the
    // reservation above.
    connection->m_session = std::make_shared<YamuxSession>(channel, secured.takeBuffered(), dialling, limits);
    connection->m_transport = std::move(transport);
    return connection;
}

Connection::~Connection()
{
    if (m_memory)
        m_memory->release(ResourceLimits::ConnectionCost);
}

std::optional<IdentifyMessage> Connection::identified() const
{
    // Hands out a copy, so a caller can go on reading it while setIdentified() replaces the
    // message.
    std::lock_guard lock(m_lock);
    return m_identified;
}

void Connection::setIdentified(const IdentifyMessage &message)
{
    std::lock_guard lock(m_lock);
    m_identified = message;
}

void Connection::close()
{
    // The farewell has to go out while the transport still carries data. The shutdown below runs
    // even if the session has already ended, because a reader may still be blocked on the stream.
    if (!m_session->isClosed())
        m_session->goAway(YamuxFrame::Normal);
    if (m_shutdown)
        m_shutdown();
}

void Connection::sampleRates(double seconds)
{
    m_rateIn.sample(m_traffic->in(), seconds);
    m_rateOut.sample(m_traffic->out(), seconds);
}

} // namespace IpfsNode::P2p
