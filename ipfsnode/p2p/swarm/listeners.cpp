/*
 * Opens the node's listening TCP sockets and runs one thread that accepts connections and parks
 * each until its peer sends the first bytes. listen() fills the list of bound sockets, start()
 * launches the poll loop, stop() ends it through a flag and a pipe, and close() releases the
 * descriptors. The lock covers the listener list and the stop flag; the parked connections live in
 * a local list of the accepting thread and need none. A descriptor given to the callback is no
 * longer tracked or closed here, so it belongs to the receiver.
 */
#include "listeners.h"

#include <formats/multiaddress.h>
#include <p2p/transport/tcpsocket.h>

#include <QHash>
#include <QNetworkInterface>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace IpfsNode::P2p {

// Gives a listening descriptor the caller owns, or -1 with the reason in *error. It is
// non-blocking because a peer may vanish between poll and accept, and a blocking accept would then
// hold up the whole loop.
static int bindListener(const Multiaddress::TcpEndpoint &endpoint, QString *error)
{
    const bool v6 = endpoint.host.protocol() == QAbstractSocket::IPv6Protocol;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Keeps an IPv6 wildcard socket from taking the IPv4 side of the port too, so both wildcards
    // can be bound on one port.
    if (v6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_storage address{};
    const socklen_t length = toSocketAddress(endpoint, address);
    // errno is turned into text before the close, which could overwrite it.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, 128) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

Listeners::~Listeners()
{
    // The thread has to be joined before the descriptors close, else the loop could poll a number
    // that has since been given to another file.
    stop();
    close();
}

QStringList Listeners::listen(const QList<QByteArray> &addresses)
{
    QStringList failures;
    for (const QByteArray &address : addresses) {
        const auto endpoint = Multiaddress::tcpEndpoint(address);
        QString error;
        // An address that is not a TCP multiaddr counts as a failure like a refused bind; the
        // remaining addresses are still tried.
        const int fd = endpoint ? bindListener(*endpoint, &error) : -1;
        if (fd < 0) {
            failures.append(u"swarm: cannot listen on "_s + Multiaddress::toText(address).value_or(u"?"_s)
                            + u": "_s + error);
            continue;
        }
        Multiaddress::TcpEndpoint bound = *endpoint;
        // With port 0 the system picks the port, so the real one is read back from the socket
        // before the address is stored.
        bound.port = localEndpoint(fd).port;
        std::lock_guard lock(m_lock);
        m_listeners.append({fd, Multiaddress::fromEndpoint(bound)});
    }
    return failures;
}

void Listeners::start(std::function<void(int fd)> accepted, Limits limits)
{
    // Without a pipe both ends stay -1: poll skips negative descriptors, and the loop wakes each
    // second to look at the flag instead.
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wakePipe[0] = m_wakePipe[1] = -1;
    m_acceptThread = std::thread([this, accepted = std::move(accepted), limits] { acceptLoop(accepted, limits); });
}

void Listeners::stop()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    // The flag is set before this byte goes out, so the loop that wakes on it finds the flag on
    // its next pass. A second call finds no joinable thread and returns.
    if (m_wakePipe[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write(m_wakePipe[1], &byte, 1);
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
}

// Call it after stop(). Clearing the list and setting the pipe ends to -1 makes a repeated call,
// such as the destructor's, do nothing.
void Listeners::close()
{
    {
        std::lock_guard lock(m_lock);
        for (const Listener &listener : std::as_const(m_listeners))
            ::close(listener.fd);
        m_listeners.clear();
    }
    for (int &fd : m_wakePipe)
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
}

namespace {

// The raw address bytes, 4 or 16 of them, serve as the key for counting per peer host. If the peer
// is already gone the key is empty, and such connections share one count.
QByteArray peerHost(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    if (address.ss_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(&address);
        return QByteArray(reinterpret_cast<const char *>(&v4->sin_addr), sizeof v4->sin_addr);
    }
    if (address.ss_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(&address);
        return QByteArray(reinterpret_cast<const char *>(&v6->sin6_addr), sizeof v6->sin6_addr);
    }
    return {};
}

} // namespace

// With the default limits, a host that already has 1024 waiting loses its own oldest even if the
// list has space. Otherwise a full list makes the busiest host pay: with 1000 from A, 900 from B
// and 148 from C, a newcomer from D closes A's oldest.
void Listeners::makeRoom(QList<Waiting> &waiting, const QByteArray &host, const Limits &limits)
{
    QHash<QByteArray, int> perHost;
    for (const Waiting &entry : std::as_const(waiting))
        ++perHost[entry.host];
    // Starting from the newcomer's host and replacing it only on a strictly larger count lets ties
    // fall on the newcomer's own host, provided it has entries waiting.
    QByteArray gives = host;
    if (perHost.value(host) < limits.maxWaitingPerAddress) {
        if (waiting.size() < limits.maxWaiting)
            return;
        for (auto it = perHost.cbegin(); it != perHost.cend(); ++it)
            if (it.value() > perHost.value(gives))
                gives = it.key();
    }
    // The oldest first: the list is in the order they came.
    for (qsizetype i = 0; i < waiting.size(); ++i) {
        if (waiting[i].host == gives) {
            ::close(waiting[i].fd);
            waiting.removeAt(i);
            return;
        }
    }
}

void Listeners::acceptLoop(const std::function<void(int fd)> &accepted, const Limits &limits)
{
    using Clock = std::chrono::steady_clock;
    QList<Waiting> waiting; // in the order they came
    for (;;) {
        QList<pollfd> fds;
        {
            std::lock_guard lock(m_lock);
            if (m_stopping)
                break;
            for (const Listener &listener : std::as_const(m_listeners))
                fds.append({listener.fd, POLLIN, 0});
        }
        // The index arithmetic after the poll relies on this order: with two listeners the wake
        // pipe is entry 2 and waiting[0] is entry 3.
        const qsizetype listening = fds.size();
        fds.append({m_wakePipe[0], POLLIN, 0});
        for (const Waiting &entry : std::as_const(waiting))
            fds.append({entry.fd, POLLIN, 0});
        // The stop writes to the wake pipe; only without one is the stop looked for each second.
        int timeout = m_wakePipe[0] >= 0 ? -1 : 1000;
        if (!waiting.isEmpty()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                waiting.first().since + limits.waitTimeout - Clock::now());
            // The first entry is the oldest, so its time runs out before the others'. The cast
            // cuts fractions off, hence the extra millisecond: 1.7 ms left becomes 2, not a
            // wake-up just too early. Time already past is clamped to 0.
            const int untilFirstEnds = int(std::clamp<qint64>(left.count() + 1, 0, 1000));
            timeout = timeout < 0 ? untilFirstEnds : std::min(timeout, untilFirstEnds);
        }
        // An interrupted poll goes on below; no events are reported then, so only the time-outs
        // take effect.
        if (::poll(fds.data(), nfds_t(fds.size()), timeout) < 0 && errno != EINTR)
            break;
        // Those with something to read go on; those whose peer went, or whose time is up, close.
        const auto now = Clock::now();
        QList<Waiting> still;
        for (qsizetype i = 0; i < waiting.size(); ++i) {
            const short events = fds[listening + 1 + i].revents;
            // Tested before the hang-up flags, so a peer that sent data and then closed is still
            // handed on.
            if (events & POLLIN)
                accepted(waiting[i].fd);
            else if ((events & (POLLERR | POLLHUP | POLLNVAL)) || now - waiting[i].since >= limits.waitTimeout)
                ::close(waiting[i].fd);
            else
                still.append(waiting[i]);
        }
        waiting = std::move(still);
        // One accept per ready listener and pass is enough: a listener with more in its backlog is
        // still readable at the next poll.
        for (qsizetype i = 0; i < listening; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) {
                // Out of descriptors: the oldest waiting one makes way, else the loop pauses
                // rather than spin on a listener that stays readable.
                if ((errno == EMFILE || errno == ENFILE) && !waiting.isEmpty())
                    ::close(waiting.takeFirst().fd);
                else if (errno == EMFILE || errno == ENFILE)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            const QByteArray host = peerHost(fd);
            // Room is made before the append, so the list does not grow past its limits.
            makeRoom(waiting, host, limits);
            waiting.append({fd, host, now});
        }
    }
    // However the loop ended, the connections still parked are owned here and nobody else would
    // close them.
    for (const Waiting &entry : std::as_const(waiting))
        ::close(entry.fd);
}

// A wildcard listener is spread over this machine's addresses of the same protocol: with loopback
// and one LAN address it yields two entries, both with the bound port. Link-local and scoped
// addresses are left out.
QList<QByteArray> Listeners::addresses() const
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
    // unique() drops only neighbouring duplicates, so sorting comes first. The fixed order also
    // lets Swarm::announceAddresses() compare whole lists.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// IPv6 sockets are bound for IPv6 only, so one of them does not stand for IPv4 as well.
bool Listeners::listensOver(QAbstractSocket::NetworkLayerProtocol protocol) const
{
    std::lock_guard lock(m_lock);
    return std::any_of(m_listeners.cbegin(), m_listeners.cend(), [protocol](const Listener &listener) {
        const auto bound = Multiaddress::tcpEndpoint(listener.address);
        return bound && bound->host.protocol() == protocol;
    });
}

} // namespace IpfsNode::P2p
