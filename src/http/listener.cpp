/*
 * Opens the listening socket and turns its backlog into connections of the table. The socket is
 * armed for one event at a time, so a single worker accepts a batch and then arms it again. Each
 * accepted connection is counted against its client, given a deadline for its first head and put
 * in the epoll set, where whichever worker wakes next takes it over. When descriptors or memory
 * run out, the sweep does the arming instead, after a pause.
 */
#include "listener.h"

#include "connection.h"
#include "connectiontable.h"
#include "deadlinesweep.h"
#include "serverlimits.h"

#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Vorlet::Http {

namespace {

using Clock = Connection::Clock;

// Connections taken from the backlog by one worker at a time.
constexpr int AcceptBatch = 64;

// The client a connection counts against: its IPv4 address (also when mapped into IPv6), or
// the /64 of its IPv6 address, which one host may fill with addresses of its own.
std::string clientOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
        return std::string(reinterpret_cast<const char *>(&v4.sin_addr), 4);
    }
    if (address.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
        const auto *bytes = reinterpret_cast<const char *>(&v6.sin6_addr);
        // The IPv4 address is the last 4 of the 16 bytes, so a client gets the same key over
        // either kind of socket.
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
            return std::string(bytes + 12, 4);
        return std::string(bytes, 8);
    }
    return {};
}

} // namespace

// Returns the port bound, or -1 with errno set. The table owns the socket afterwards, but it is
// not yet in the epoll set.
int Listener::bind(const std::string &host, int port)
{
    addrinfo hints{};
    hints.ai_family = m_limits.dualStack ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
        error != 0) {
        // getaddrinfo reports failure by codes of its own, so callers get an errno value in their
        // place.
        errno = EADDRNOTAVAIL;
        return -1;
    }
    int bound = -1;
    int error = 0;
    for (addrinfo *at = found; at && bound < 0; at = at->ai_next) {
        const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        // No SO_REUSEPORT: with it a second server could bind this port and take half its clients.
        const int yes = 1;
        const int no = 0;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (at->ai_family == AF_INET6 && m_limits.dualStack)
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
        if (::bind(fd, at->ai_addr, at->ai_addrlen) != 0 || ::listen(fd, m_limits.listenBacklog) != 0) {
            // Kept because close may change errno; if no address can be bound, the last failure is
            // the one reported.
            error = errno;
            ::close(fd);
            continue;
        }
        // Asked back from the socket because with port 0 the system picks the port.
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
        bound = address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 &>(address).sin6_port)
                                              : ntohs(reinterpret_cast<sockaddr_in &>(address).sin_port);
        m_table.setListening(fd);
    }
    ::freeaddrinfo(found);
    if (bound < 0)
        errno = error ? error : EADDRNOTAVAIL;
    return bound;
}

void Listener::acceptAll(std::size_t requestsPerConnection)
{
    const int listening = m_table.listening();
    if (listening < 0)
        return;
    for (int i = 0; i < AcceptBatch; ++i) {
        sockaddr_storage address{};
        socklen_t addressLength = sizeof address;
        const int fd = ::accept4(listening, reinterpret_cast<sockaddr *>(&address), &addressLength,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            // Returns without arming: the waiting backlog would otherwise wake workers again and
            // again while each accept fails.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The sweep takes accepting up again once a little time has passed.
                m_sweep.pauseAccepting();
                return;
            }
            break;
        }
        Connection *connection = m_table.open(fd, clientOf(address));
        // The table took no ownership, so the descriptor is still ours to close.
        if (!connection) {
            ::close(fd);
            continue;
        }
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        connection->requestsLeft = requestsPerConnection;
        // Deadline and waiting time come before the Waiting state, since the sweep and eviction
        // act on a connection once it has that state.
        m_sweep.expireAt(*connection, Clock::now() + m_limits.headDeadline);
        connection->waitingSince = Clock::now().time_since_epoch().count();
        connection->state = Connection::Waiting;
        // Must come last: another worker may already be serving or freeing the connection, and on
        // failure the table has freed it itself.
        m_table.add(*connection);
    }
    // Also reached with the batch used up: clients still in the backlog then raise a new event at
    // once.
    m_table.armListening(listening);
}

} // namespace Vorlet::Http
