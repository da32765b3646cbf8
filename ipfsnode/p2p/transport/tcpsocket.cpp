/*
 * Puts deadlines on a non-blocking TCP descriptor. Reads and writes try the system call first and,
 * when it would block, sleep in waitFor until poll reports the socket ready or the time is up,
 * then try again; connect waits the same way for its outcome. Bytes that pass are added to the
 * counter if one is set. The address helpers convert between endpoints and socket addresses, whose
 * ports and IPv4 hosts are in network byte order.
 */
#include "tcpsocket.h"

#include "trafficcounter.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace IpfsNode::P2p {

namespace {

constexpr qsizetype ReadChunk = 64 * 1024;

int millisecondsUntil(Deadline deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A deadline already past gives 0, so poll checks once and returns; a negative value would
    // make it wait without limit. The upper bound keeps the count within an int.
    return int(std::clamp<qint64>(left.count(), 0, 60 * 60 * 1000));
}

Multiaddress::TcpEndpoint endpointOf(const sockaddr_storage &address)
{
    Multiaddress::TcpEndpoint endpoint;
    if (address.ss_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(&address);
        endpoint.host = QHostAddress(ntohl(in->sin_addr.s_addr));
        endpoint.port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        endpoint.host = QHostAddress(in6->sin6_addr.s6_addr);
        endpoint.port = ntohs(in6->sin6_port);
    }
    return endpoint;
}

} // namespace

socklen_t toSocketAddress(const Multiaddress::TcpEndpoint &endpoint, sockaddr_storage &address)
{
    address = {};
    if (endpoint.host.protocol() == QAbstractSocket::IPv4Protocol) {
        auto *in = reinterpret_cast<sockaddr_in *>(&address);
        in->sin_family = AF_INET;
        in->sin_port = htons(endpoint.port);
        in->sin_addr.s_addr = htonl(endpoint.host.toIPv4Address());
        return sizeof(sockaddr_in);
    }
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(endpoint.port);
    const Q_IPV6ADDR v6 = endpoint.host.toIPv6Address();
    std::memcpy(in6->sin6_addr.s6_addr, v6.c, 16);
    return sizeof(sockaddr_in6);
}

// Non-blocking mode is set for descriptors from any source, since the deadlines hold only if recv
// and send return at once. TCP_NODELAY lets small writes go out without waiting for earlier ones
// to be acknowledged.
TcpSocket::TcpSocket(int fd) : m_fd(fd)
{
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

TcpSocket::~TcpSocket()
{
    ::close(m_fd);
}

std::unique_ptr<TcpSocket> TcpSocket::connect(const Multiaddress::TcpEndpoint &endpoint, Deadline deadline)
{
    sockaddr_storage address{};
    const socklen_t length = toSocketAddress(endpoint, address);
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    // The socket owns the descriptor from here, so each early return below closes it.
    auto socket = std::make_unique<TcpSocket>(fd);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), length) != 0) {
        if (errno != EINPROGRESS || !socket->waitFor(POLLOUT, deadline))
            return nullptr;
        // Writable means only that the attempt has ended; SO_ERROR tells how, with 0 for
        // connected.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
            return nullptr;
    }
    return socket;
}

bool TcpSocket::waitFor(short events, Deadline deadline) const
{
    for (;;) {
        pollfd p{m_fd, events, 0};
        const int ready = ::poll(&p, 1, millisecondsUntil(deadline));
        // A hang-up or error counts as ready, so the caller's next system call reports it.
        if (ready > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        // After a signal the wait starts again with the time left, worked out anew from the
        // deadline.
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

std::uint64_t TcpSocket::received() const
{
    // Adds what the kernel holds unread: 1000 bytes read and 200 waiting give 1200. If the query
    // fails, only the bytes read count.
    int waiting = 0;
    if (::ioctl(m_fd, FIONREAD, &waiting) != 0 || waiting < 0)
        waiting = 0;
    return m_received + std::uint64_t(waiting);
}

std::optional<QByteArray> TcpSocket::readSome(Deadline deadline)
{
    QByteArray buffer(ReadChunk, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::recv(m_fd, buffer.data(), size_t(buffer.size()), 0);
        if (got > 0) {
            buffer.truncate(got);
            m_received += std::uint64_t(got);
            if (m_counter)
                m_counter->addIn(std::uint64_t(got));
            return buffer;
        }
        // The buffer is never empty, so 0 can only mean that the peer has ended its side.
        if (got == 0)
            return std::nullopt;
        if (errno == EINTR)
            continue;
        // The deadline matters only when nothing is waiting: data already there is returned even
        // after it.
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitFor(POLLIN, deadline))
            return std::nullopt;
    }
}

bool TcpSocket::write(QByteArrayView data, Deadline deadline)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        // May take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a closed
        // connection into an error instead of a SIGPIPE, which by default ends the process.
        const ssize_t n = ::send(m_fd, data.data() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            if (m_counter)
                m_counter->addOut(std::uint64_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(POLLOUT, deadline))
            continue;
        // Part of the data may already have gone out by now.
        return false;
    }
    return true;
}

void TcpSocket::shutdown()
{
    ::shutdown(m_fd, SHUT_RDWR);
}

Multiaddress::TcpEndpoint TcpSocket::remoteEndpoint() const
{
    // Zeroed so that if the call below fails, the family matches neither kind and the endpoint
    // stays empty.
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getpeername(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
    return endpointOf(address);
}

Multiaddress::TcpEndpoint localEndpoint(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    return endpointOf(address);
}

} // namespace IpfsNode::P2p
