/*
 * Turns a connected TCP socket into an encrypted connection that carries many streams. upgrade()
 * agrees on Noise over the bare socket, runs the handshake, agrees on Yamux inside the secure
 * channel and puts a session on top; all steps share one deadline, and a failed one gives null.
 * The identify message is stored later and read under a lock.
 */
#include "connection.h"

#include "multistream.h"
#include "protocolids.h"
#include "resourcemanager.h"
#include "streamreader.h"

namespace IpfsNode::P2p {

namespace {

// The dialling side proposes the protocol; the other side accepts this one and no other.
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
    std::shared_ptr<Connection> connection(new Connection(std::move(total)));
    connection->m_direction = direction;
    connection->m_openedAt = std::chrono::steady_clock::now();
    const std::shared_ptr<TcpSocket> tcp = std::move(socket);
    // Attached before the first byte, so negotiation and handshake are counted as traffic too.
    tcp->setCounter(connection->m_traffic);
    connection->m_remoteAddress = Multiaddress::fromEndpoint(tcp->remoteEndpoint());
    const bool dialling = direction == Direction::Outbound;

    StreamReader plain(*tcp);
    if (!agree(*tcp, plain, dialling, Protocol::Noise, deadline))
        return nullptr;
    // The reader may have read past the negotiation. Those bytes already belong to the handshake
    // and would be lost if not handed on; the same holds for `secured` and the session below.
    std::shared_ptr<SecureChannel> channel = SecureChannel::establish(tcp, plain.takeBuffered(), identity, dialling,
                                                                      expectedPeer, deadline);
    if (!channel)
        return nullptr;
    StreamReader secured(*channel);
    if (!agree(*channel, secured, dialling, Protocol::Yamux, deadline))
        return nullptr;
    // The peer's id is known only after the handshake, so its memory scope can't be set earlier.
    connection->m_peerId = channel->remotePeerId();
    if (resources)
        limits.memory = resources->connectionScope(connection->m_peerId);
    connection->m_session = std::make_shared<YamuxSession>(channel, secured.takeBuffered(), dialling, limits);
    connection->m_socket = tcp;
    return connection;
}

std::optional<IdentifyMessage> Connection::identified() const
{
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
    // The go-away frame needs a working socket, so it goes before the shutdown.
    if (!m_session->isClosed())
        m_session->goAway(YamuxFrame::Normal);
    m_socket->shutdown();
}

void Connection::sampleRates(double seconds)
{
    m_rateIn.sample(m_traffic->in(), seconds);
    m_rateOut.sample(m_traffic->out(), seconds);
}

} // namespace IpfsNode::P2p
