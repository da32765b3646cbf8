/*
 * Answers a peer's request to be dialled back. handle() decodes the message, and answer() runs the
 * checks from cheap to costly: service enabled, request well formed, addresses worth dialling,
 * limits not reached. Only then does dialBack() open connections, one address after the other,
 * until one completes the handshake. The enabled flag and the dial counters are shared between
 * calls and guarded by m_lock, which is not held while dialling.
 */
#include "autonatserver.h"

#include <p2p/swarm/connection.h>
#include <formats/multiaddress.h>
#include <p2p/transport/tcpsocket.h>

#include <QLoggingCategory>

namespace IpfsNode::P2p {

static Q_LOGGING_CATEGORY(lcAutonat, "VorletAutonat", QtInfoMsg)

using Status = AutonatMessage::Status;

AutonatServer::AutonatServer(PeerHosts peerHosts, Options options)
    : m_peerHosts(std::move(peerHosts)), m_options(options)
{
}

void AutonatServer::setEnabled(bool enabled)
{
    std::lock_guard lock(m_lock);
    m_enabled = enabled;
}

std::optional<QByteArray> AutonatServer::handle(const QByteArray &peerId, const QByteArray &message)
{
    const auto request = AutonatMessage::decode(message);
    // A message without a type field decodes as a Dial. It passes here, and without dial info
    // answer() refuses it with BadRequest, so the peer gets a reply instead of a closed stream.
    if (!request || request->type != AutonatMessage::Type::Dial)
        return std::nullopt;
    return answer(peerId, *request).encode();
}

AutonatMessage AutonatServer::answer(const QByteArray &peerId, const AutonatMessage &request)
{
    {
        // The lock covers just the flag. admit() takes the same non-recursive mutex further down,
        // so holding it for the whole method would deadlock.
        std::lock_guard lock(m_lock);
        if (!m_enabled)
            return AutonatMessage::response(Status::DialRefused, "dial-back service disabled");
    }
    if (!request.hasDial || request.peerId.isEmpty())
        return AutonatMessage::response(Status::BadRequest, "missing dial info");
    // A request relayed for someone else, or naming another peer, is not the sender's to make.
    if (request.peerId != peerId)
        return AutonatMessage::response(Status::BadRequest, "peer ID mismatch");
    const QList<QByteArray> addresses = dialable(peerId, request.addresses, m_peerHosts(peerId));
    if (addresses.isEmpty())
        return AutonatMessage::response(Status::DialRefused, "no dialable addresses");
    if (!admit(peerId))
        return AutonatMessage::response(Status::DialRefused, "too many dials");
    // From a successful admit() on, release() has to run exactly once, whether the dial worked or
    // not. A missed call would use up one of the maxConcurrentDials places for good.
    const auto dialled = dialBack(peerId, addresses);
    release();
    if (!dialled)
        return AutonatMessage::response(Status::DialError, "dial failed");
    return AutonatMessage::response(Status::Ok, {}, *dialled);
}

QList<QByteArray> AutonatServer::dialable(const QByteArray &peerId, const QList<QByteArray> &addresses,
                                          const QList<QHostAddress> &hosts) const
{
    QList<QByteArray> out;
    for (const QByteArray &address : addresses) {
        // Only plain TCP addresses: no relayed ones, no names to look up, no other transports.
        const auto endpoint = Multiaddress::tcpEndpoint(address);
        if (!endpoint || endpoint->port == 0 || Multiaddress::isUnroutable(endpoint->host))
            continue;
        const auto named = Multiaddress::peerId(address);
        if (named && *named != peerId)
            continue;
        // The tolerant comparison makes an IPv4 host equal to its IPv4-mapped IPv6 form, which is
        // how a dual-stack socket reports an IPv4 peer.
        const bool fromPeer = std::any_of(hosts.cbegin(), hosts.cend(), [&](const QHostAddress &host) {
            return host.isEqual(endpoint->host, QHostAddress::TolerantConversion);
        });
        if (!fromPeer)
            continue;
        // Rebuilt from host and port alone, so the same endpoint with and without a peer id counts
        // once, and dialBack() can rely on the result having a TCP endpoint.
        const QByteArray plain = Multiaddress::fromEndpoint(*endpoint);
        if (!out.contains(plain))
            out.append(plain);
        if (out.size() >= m_options.maxAddresses)
            break;
    }
    return out;
}

bool AutonatServer::admit(const QByteArray &peerId)
{
    std::lock_guard lock(m_lock);
    const auto now = std::chrono::steady_clock::now();
    // A fixed window: the first request after the interval has passed starts a new one and clears
    // the counts. m_dialling is left alone, since dials begun in the old window may still be
    // running.
    if (now - m_windowStart >= m_options.interval) {
        m_windowStart = now;
        m_globalCount = 0;
        m_peerCounts.clear();
    }
    // With the default options a peer's fourth dial within a minute is refused, as is the 31st of
    // all peers together or a fifth at the same time. A refusal counts towards nothing.
    if (m_globalCount >= m_options.globalLimit || m_peerCounts.value(peerId) >= m_options.peerLimit
        || m_dialling >= m_options.maxConcurrentDials)
        return false;
    ++m_globalCount;
    ++m_peerCounts[peerId];
    ++m_dialling;
    return true;
}

void AutonatServer::release()
{
    std::lock_guard lock(m_lock);
    --m_dialling;
}

std::optional<QByteArray> AutonatServer::dialBack(const QByteArray &peerId, const QList<QByteArray> &addresses)
{
    // One deadline for the whole list: an address that hangs eats into the time of those after it,
    // and the caller's place is held for about one dialTimeout, not one per address.
    const Deadline deadline = deadlineIn(m_options.dialTimeout);
    for (const QByteArray &address : addresses) {
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        auto socket = TcpSocket::connect(*Multiaddress::tcpEndpoint(address), deadline);
        if (!socket)
            continue;
        // The peer must prove it is the one that asked: the handshake checks its identity.
        const auto connection = Connection::upgrade(std::move(socket), m_dialIdentity,
                                                    Connection::Direction::Outbound, peerId, nullptr, {}, nullptr,
                                                    deadline);
        if (!connection)
            continue;
        connection->close();
        qCDebug(lcAutonat).noquote() << "dialled back" << Multiaddress::toText(address).value_or(QString());
        return address;
    }
    return std::nullopt;
}

} // namespace IpfsNode::P2p
