#include "server.h"

#include "connection.h"
#include "connectionstream.h"
#include "requesthead.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <thread>
#include <tuple>
#include <vector>

namespace Vorlet::Http {

namespace {

using Clock = Connection::Clock;
using std::chrono::milliseconds;

// How often a connection is looked at again whose deadline passed while a worker served it.
constexpr milliseconds SweepInterval{100};
// Accepting pauses this long when the process has no descriptor left.
constexpr milliseconds AcceptPause{100};
// Connections taken from the backlog by one worker at a time.
constexpr int AcceptBatch = 64;
// Bytes read and dropped from a lingering connection per wake-up.
constexpr size_t DrainBytes = 256 * 1024;
// A body left to the server goes out in pieces of these sizes, and at most a burst per turn.
constexpr size_t FirstPiece = 16 * 1024;
// Below the size the allocator maps on its own: a piece made and freed each turn costs no mapping.
constexpr size_t LargestPiece = 64 * 1024;
constexpr size_t SendBurst = 256 * 1024;
// Requests on one kept-alive connection.
constexpr size_t KeepAliveRequests = 1000;
// Bytes read at once while a head comes in; a head is looked at once this much past its limit.
constexpr size_t HeadReadBytes = 16 * 1024;
static_assert(ServerLimits::BufferedBodyBytes <= HeadReadBytes, "a buffered body must fit in what is read");

milliseconds duration(time_t seconds, time_t microseconds)
{
    return milliseconds(seconds * 1000 + microseconds / 1000);
}

// A reply of the server's own, before or instead of the library's: no body, then the end.
void sendBare(int fd, int status, const char *reason)
{
    char text[160];
    const int n = std::snprintf(text, sizeof text,
                                "HTTP/1.1 %d %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", status, reason);
    if (n > 0)
        (void)::send(fd, text, size_t(n), MSG_NOSIGNAL | MSG_DONTWAIT);
}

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
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr))
            return std::string(bytes + 12, 4);
        return std::string(bytes, 8);
    }
    return {};
}

// The rest of a ready reply that its client did not take at once.
class ReadyBody final : public BodySource
{
public:
    ReadyBody(std::shared_ptr<const ReadyReplies::Reply> reply, size_t sent) : m_reply(std::move(reply)), m_at(sent) {}
    ssize_t read(char *out, size_t max) override
    {
        const size_t n = std::min(max, m_reply->bytes.size() - m_at);
        std::copy_n(m_reply->bytes.data() + m_at, n, out);
        m_at += n;
        return ssize_t(n);
    }
    bool unread(size_t size) override
    {
        m_at -= size;
        return true;
    }

private:
    const std::shared_ptr<const ReadyReplies::Reply> m_reply;
    size_t m_at;
};

} // namespace

Server::Server(ServerLimits limits) : m_limits(limits), m_gate(limits.turns)
{
    set_keep_alive_max_count(KeepAliveRequests);
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event wake{};
    wake.events = EPOLLIN; // level-triggered: once written it wakes every worker
    wake.data.ptr = &m_wakeTag;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &wake);
    // One count per resumed connection: each wakes one worker, which takes one.
    m_resume = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC | EFD_SEMAPHORE);
    epoll_event resumed{};
    resumed.events = EPOLLIN;
    resumed.data.ptr = &m_resumeTag;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_resume, &resumed);
    m_resumeLine->server = this;
}

Server::~Server()
{
    stop();
    {
        std::lock_guard line(m_resumeLine->lock);
        m_resumeLine->server = nullptr;
    }
    std::unique_lock lock(m_mutex);
    m_stopped.wait(lock, [this] { return !m_running; });
    for (Connection *connection : m_connections) {
        ::close(connection->fd);
        delete connection;
    }
    m_connections.clear();
    lock.unlock();
    if (const int fd = m_listening.exchange(-1); fd >= 0)
        ::close(fd);
    ::close(m_wake);
    ::close(m_resume);
    ::close(m_epoll);
}

int Server::bind(const std::string &host, int port)
{
    addrinfo hints{};
    hints.ai_family = m_limits.dualStack ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    if (const int error = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
        error != 0) {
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
            error = errno;
            ::close(fd);
            continue;
        }
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
        bound = address.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 &>(address).sin6_port)
                                              : ntohs(reinterpret_cast<sockaddr_in &>(address).sin_port);
        if (const int old = m_listening.exchange(fd); old >= 0)
            ::close(old);
        svr_sock_ = fd; // the library's replies go on while it is set
    }
    ::freeaddrinfo(found);
    if (bound < 0)
        errno = error ? error : EADDRNOTAVAIL;
    return bound;
}

bool Server::listen_after_bind()
{
    const int listening = m_listening;
    if (listening < 0 || m_epoll < 0 || m_wake < 0 || m_stopping || m_running.exchange(true))
        return false;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.ptr = &m_listenTag;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, listening, &event);

    m_gate.start();
    std::vector<std::thread> threads;
    for (int i = 1; i < m_limits.workers; ++i)
        threads.emplace_back([this] { work(); });
    std::thread sweeper([this] { sweep(); });
    work();
    for (std::thread &thread : threads)
        thread.join();
    sweeper.join();
    m_gate.stop();

    {
        std::lock_guard line(m_resumeLine->lock);
        m_resumeLine->server = nullptr; // no wait ending later reaches the connections freed here
    }
    std::lock_guard lock(m_mutex);
    m_resumed.clear();
    for (Connection *connection : m_connections) {
        ::close(connection->fd);
        delete connection;
    }
    m_connections.clear();
    m_running = false;
    m_stopped.notify_all();
    return true;
}

void Server::stop()
{
    m_stopping = true;
    svr_sock_ = INVALID_SOCKET; // streamed replies end
    const std::uint64_t one = 1;
    if (m_wake >= 0)
        (void)::write(m_wake, &one, sizeof one);
    if (const int fd = m_listening.exchange(-1); fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
    m_gate.stop(); // the workers waiting for a turn end
    wakeSweep(); // under the lock: a sweep about to sleep without end hears it
}

bool Server::waitStopped(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    return m_stopped.wait_for(lock, wait, [this] { return !m_running; });
}

void Server::abortConnections()
{
    std::lock_guard lock(m_mutex);
    for (Connection *connection : m_connections)
        ::shutdown(connection->fd, SHUT_RDWR); // its worker fails at once and frees it
}

void Server::work()
{
    // Only the workers with a turn take connections from the set; one whose request outlasts
    // its lease finishes it and waits for a turn again.
    RunGate::Hold hold = m_gate.enter();
    while (!m_stopping && hold.turn >= 0) {
        epoll_event event{};
        const int ready = ::epoll_wait(m_epoll, &event, 1, -1);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        if (event.data.ptr == &m_wakeTag)
            break;
        if (event.data.ptr == &m_listenTag) {
            acceptAll();
            continue;
        }
        if (event.data.ptr == &m_resumeTag) {
            m_gate.busy(hold);
            serveResumed();
            if (!m_gate.idle(hold))
                hold = m_gate.enter();
            continue;
        }
        auto *connection = static_cast<Connection *>(event.data.ptr);
        int waiting = Connection::Waiting;
        if (!connection->state.compare_exchange_strong(waiting, Connection::Busy)) {
            destroy(connection); // its deadline passed and the sweep closed its socket
            continue;
        }
        m_gate.busy(hold);
        serve(*connection);
        if (!m_gate.idle(hold))
            hold = m_gate.enter();
    }
}

void Server::acceptAll()
{
    const int listening = m_listening;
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
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The sweep takes accepting up again once a little time has passed.
                m_acceptPaused = true;
                wakeSweep();
                return;
            }
            break;
        }
        std::string client = clientOf(address);
        std::unique_lock lock(m_mutex);
        // Connections being closed already make room: they are freed once a worker sees them.
        const bool clientFull = m_perClient[client] >= m_limits.maxConnectionsPerClient;
        const bool full = int(m_connections.size()) - m_closing >= m_limits.maxConnections;
        if ((clientFull && !evict(&client)) || (!clientFull && full && !evict(nullptr))) {
            if (m_perClient[client] == 0)
                m_perClient.erase(client);
            lock.unlock();
            ::close(fd);
            continue;
        }
        auto *connection = new Connection(fd, std::move(client));
        m_connections.insert(connection);
        ++m_perClient[connection->client];
        lock.unlock();
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        connection->requestsLeft = keep_alive_max_count_;
        expireAt(*connection, Clock::now() + m_limits.headDeadline);
        connection->waitingSince = Clock::now().time_since_epoch().count();
        connection->state = Connection::Waiting;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
        event.data.ptr = connection;
        if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0)
            destroy(connection); // no worker will see it, whether or not it was expired meanwhile
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.ptr = &m_listenTag;
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, listening, &event);
}

void Server::expireAt(Connection &connection, Clock::time_point at)
{
    connection.setDeadline(at);
    if (at.time_since_epoch().count() < m_sweepAt)
        wakeSweep();
}

void Server::wakeSweep()
{
    // Under the lock: the sweep is either still choosing its time (and sees what changed) or
    // already waits (and hears this).
    std::lock_guard lock(m_mutex);
    m_stopped.notify_all();
}

void Server::sweep()
{
    Clock::time_point pausedSince{};
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        // The sweep sleeps until the first deadline or the end of a pause in accepting, and
        // with neither until something changes: a server nobody uses never wakes.
        Clock::time_point next = Clock::time_point::max();
        const Clock::time_point before = Clock::now();
        for (const Connection *connection : m_connections) {
            const Clock::time_point at{Clock::duration(connection->deadline.load())};
            next = std::min(next, at > before ? at : before + SweepInterval);
        }
        if (m_acceptPaused)
            next = std::min(next, pausedSince == Clock::time_point{} ? before : pausedSince + AcceptPause);
        m_sweepAt = next.time_since_epoch().count();
        if (next == Clock::time_point::max())
            m_stopped.wait(lock);
        else
            m_stopped.wait_until(lock, next);
        m_sweepAt = std::numeric_limits<Clock::rep>::max(); // awake: every new deadline wakes it again
        if (m_stopping)
            break;
        const Clock::time_point now = Clock::now();
        for (Connection *connection : m_connections) {
            if (connection->state != Connection::Waiting || !connection->expiredAt(now))
                continue;
            // A body sent before the client read it waits in the socket: while the client
            // takes from there, it is reading.
            if (connection->phase == Connection::Sending) {
                int queued = 0;
                if (::ioctl(connection->fd, SIOCOUTQ, &queued) == 0 && queued > 0 && queued != connection->queued) {
                    connection->queued = queued;
                    connection->setDeadline(now + duration(write_timeout_sec_, write_timeout_usec_));
                    continue;
                }
            }
            int waiting = Connection::Waiting;
            if (!connection->state.compare_exchange_strong(waiting, Connection::Expired))
                continue;
            ++m_closing;
            if (connection->phase == Connection::Head)
                sendBare(connection->fd, 408, "Request Timeout");
            // The closed socket wakes a worker, which frees the connection.
            ::shutdown(connection->fd, SHUT_RDWR);
        }
        if (m_acceptPaused) {
            if (pausedSince == Clock::time_point{}) {
                pausedSince = now;
            } else if (now - pausedSince >= AcceptPause) {
                pausedSince = {};
                m_acceptPaused = false;
                epoll_event event{};
                event.events = EPOLLIN | EPOLLONESHOT;
                event.data.ptr = &m_listenTag;
                if (const int listening = m_listening; listening >= 0)
                    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, listening, &event);
            }
        }
    }
}

// Reads what has come, up to a little past the head's limit: enough to tell a head too large.
// False when the connection failed and is gone.
bool Server::receive(Connection &connection)
{
    const size_t cap = ServerLimits::HeadBytes + HeadReadBytes;
    char buffer[HeadReadBytes]; // not the input itself, whose growth would clear each byte first
    while (connection.input.size() < cap && !connection.peerClosed) {
        const size_t want = std::min(HeadReadBytes, cap - connection.input.size());
        const ssize_t got = ::recv(connection.fd, buffer, want, 0);
        if (got > 0) {
            connection.input.append(buffer, size_t(got));
            if (size_t(got) < want)
                break;
            continue;
        }
        if (got == 0) {
            connection.peerClosed = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            destroy(&connection);
            return false;
        }
        break;
    }
    return true;
}

void Server::serve(Connection &connection)
{
    if (connection.phase == Connection::Lingering) {
        drain(connection);
        return;
    }
    if (connection.phase == Connection::Sending) {
        if (connection.expiredAt(Clock::now()))
            destroy(&connection);
        else
            sendBody(connection);
        return;
    }
    // A client that keeps sending is seldom found waiting by the sweep: its deadline is
    // looked at here as well.
    if (connection.phase == Connection::Head && connection.expiredAt(Clock::now())) {
        refuse(connection, 408, "Request Timeout");
        return;
    }
    if (!receive(connection))
        return;
    for (;;) {
        if (connection.input.empty()) {
            if (connection.peerClosed) {
                destroy(&connection);
                return;
            }
            if (connection.phase != Connection::Idle) {
                connection.phase = Connection::Idle;
                expireAt(connection, Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_));
            }
            rearm(connection);
            return;
        }
        if (connection.phase == Connection::Idle) {
            connection.phase = Connection::Head;
            connection.requestStart = Clock::now();
            expireAt(connection, connection.requestStart + m_limits.headDeadline);
            connection.head = {};
        }
        RequestHead &head = connection.head;
        head.resume(connection.input, ServerLimits::RequestLineBytes, ServerLimits::HeadBytes);
        switch (head.state) {
        case RequestHead::State::Incomplete:
            if (connection.peerClosed)
                destroy(&connection);
            else
                rearm(connection);
            return;
        case RequestHead::State::LineTooLong:
            refuse(connection, 414, "URI Too Long");
            return;
        case RequestHead::State::HeadTooLarge:
            refuse(connection, 431, "Request Header Fields Too Large");
            return;
        case RequestHead::State::Complete:
            break;
        }
        if (!head.unframedBody && !head.expectsContinue && head.contentLength <= ServerLimits::BufferedBodyBytes
            && connection.input.size() < head.length + head.contentLength && !connection.peerClosed) {
            rearm(connection);
            return;
        }
        if (!answer(connection, head))
            return;
    }
}

// Hands one complete head to the library's parser and the handlers; false when the connection
// is closed or closing afterwards.
bool Server::answer(Connection &connection, const RequestHead &head)
{
    // A head seen before whose reply was ready is answered with it, unless this reply is the
    // connection's last (it says so) or the request has a body.
    const bool plain = !head.unframedBody && !head.expectsContinue && head.contentLength == 0
                       && head.length <= ReadyReplies::LargestHead;
    if (plain && connection.requestsLeft > 1 && !m_stopping)
        if (auto reply = m_ready.find(std::string_view(connection.input).substr(0, head.length)))
            return answerReady(connection, head, std::move(reply));
    std::string headBytes = plain ? connection.input.substr(0, head.length) : std::string();
    if (!connection.ends)
        connection.ends = ConnectionStream::endsOf(connection.fd);
    ConnectionStream stream(connection.fd, std::move(connection.input), duration(read_timeout_sec_, read_timeout_usec_),
                            duration(write_timeout_sec_, write_timeout_usec_), m_stopping, &*connection.ends);
    connection.input.clear();
    if (m_limits.requestDeadline)
        stream.setDeadline(connection.requestStart + *m_limits.requestDeadline);
    stream.setParkable(!head.unframedBody && !head.expectsContinue && head.contentLength == 0);
    stream.setResumed(std::move(connection.parked));
    const bool last = connection.requestsLeft <= 1 || m_stopping;
    if (connection.requestsLeft > 0)
        --connection.requestsLeft;
    bool closed = false;
    bool askedToClose = false; // as the library answers it
    bool ok = process_request(stream, last, closed, [this, &askedToClose](httplib::Request &request) {
        const std::string connectionHeader = request.get_header_value("Connection");
        askedToClose = connectionHeader == "close" || (request.version == "HTTP/1.0" && connectionHeader != "Keep-Alive");
        prepare(request);
    });
    if (std::shared_ptr<ParkedWait> wait = stream.takeParked()) {
        // Answered again, from its head, once the wait ends.
        connection.input = stream.takeRequest();
        ++connection.requestsLeft;
        park(connection, std::move(wait));
        return false;
    }
    // A body left to the server: the library saw its provider stop, after the head.
    std::shared_ptr<BodySource> body = stream.takeDeferred();
    ok = stream.flush() && (ok || body);
    connection.input = stream.takeLeftover();
    connection.peerClosed = connection.peerClosed || stream.peerClosed();
    // A body the handler did not read, or whose end is unknown, leaves the stream out of step.
    const bool bodyLeft = head.unframedBody || stream.consumed() < head.length + head.contentLength;
    if (body && ok && !stream.expired() && !bodyLeft) {
        // The library takes the provider's stop for a failure and would close: the connection
        // goes on unless the reply said it closes.
        sendLater(connection, std::move(body), askedToClose || last);
        return false;
    }
    if (!ok || closed || last || stream.expired() || bodyLeft) {
        if (ok && bodyLeft && !connection.peerClosed)
            linger(connection);
        else
            destroy(&connection);
        return false;
    }
    if (!askedToClose && !headBytes.empty())
        if (auto reply = stream.takeRepeatable())
            m_ready.add(headBytes, std::move(*reply));
    connection.phase = Connection::Idle;
    expireAt(connection, Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_));
    return true;
}

// Sends a ready reply, what the client does not take at once as it reads; false when the
// connection is closed or sending.
bool Server::answerReady(Connection &connection, const RequestHead &head,
                         std::shared_ptr<const ReadyReplies::Reply> reply)
{
    connection.input.erase(0, head.length);
    --connection.requestsLeft;
    const std::string &bytes = reply->bytes;
    ssize_t sent;
    do
        sent = ::send(connection.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        destroy(&connection);
        return false;
    }
    const size_t taken = size_t(std::max<ssize_t>(sent, 0));
    if (taken < bytes.size()) {
        sendLater(connection, std::make_shared<ReadyBody>(std::move(reply), taken), false);
        return false;
    }
    connection.phase = Connection::Idle;
    expireAt(connection, Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_));
    return true;
}

// The rest of the reply goes out from `body` as the client reads.
void Server::sendLater(Connection &connection, std::shared_ptr<BodySource> body, bool closeAfter)
{
    connection.body = std::move(body);
    connection.closeAfterBody = closeAfter;
    connection.phase = Connection::Sending;
    connection.piece.clear();
    connection.pieceSent = 0;
    connection.pieceSize = FirstPiece;
    connection.queued = -1;
    expireAt(connection, Clock::now() + duration(write_timeout_sec_, write_timeout_usec_));
    sendBody(connection);
}

// Sends what the client takes of the body now, a burst at most, then leaves the connection to
// wait in the set until it takes more. Pieces start small and grow while the client keeps up,
// and go back to small when it does not: a slow client holds a small piece.
void Server::sendBody(Connection &connection)
{
    for (size_t burst = 0; burst < SendBurst;) {
        if (connection.pieceSent >= connection.piece.size()) {
            connection.piece.resize(connection.pieceSize);
            const ssize_t got = connection.body->read(connection.piece.data(), connection.piece.size());
            if (got < 0) {
                destroy(&connection);
                return;
            }
            if (got == 0 && connection.closeAfterBody) {
                linger(connection); // the client reads what is still on its way
                return;
            }
            if (got == 0) {
                connection.body.reset();
                connection.piece = {};
                connection.phase = Connection::Idle;
                expireAt(connection, Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_));
                serve(connection); // a request that came meanwhile
                return;
            }
            connection.piece.resize(size_t(got));
            connection.pieceSent = 0;
        }
        const ssize_t sent = ::send(connection.fd, connection.piece.data() + connection.pieceSent,
                                    connection.piece.size() - connection.pieceSent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            connection.pieceSent += size_t(sent);
            burst += size_t(sent);
            if (connection.pieceSent == connection.piece.size())
                connection.pieceSize = std::min(connection.pieceSize * 2, LargestPiece);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A slow client holds no block of the body meanwhile.
            connection.pieceSize = FirstPiece;
            connection.body->pause();
            break;
        }
        destroy(&connection);
        return;
    }
    // Between turns, whether the client stopped taking or took a whole burst, the connection
    // holds no piece of its own: what the client did not take is read again when it does.
    if (connection.pieceSent >= connection.piece.size()
        || connection.body->unread(connection.piece.size() - connection.pieceSent)) {
        std::string().swap(connection.piece);
        connection.pieceSent = 0;
    }
    // Each piece the client took gives it another while to take the next.
    expireAt(connection, Clock::now() + duration(write_timeout_sec_, write_timeout_usec_));
    rearm(connection, EPOLLOUT);
}

void Server::refuse(Connection &connection, int status, const char *reason)
{
    sendBare(connection.fd, status, reason);
    linger(connection);
}

// Closes our side, then reads and drops what the client still sends until it closes or the
// linger time is up, so that it gets to read the answer instead of a reset.
void Server::linger(Connection &connection)
{
    ::shutdown(connection.fd, SHUT_WR);
    connection.input.clear();
    connection.input.shrink_to_fit();
    connection.phase = Connection::Lingering;
    expireAt(connection, Clock::now() + ServerLimits::LingerTime);
    rearm(connection);
}

void Server::drain(Connection &connection)
{
    if (connection.expiredAt(Clock::now())) {
        destroy(&connection);
        return;
    }
    char buffer[16 * 1024];
    for (size_t dropped = 0; dropped < DrainBytes;) {
        const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (got > 0) {
            dropped += size_t(got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        destroy(&connection);
        return;
    }
    rearm(connection);
}

void Server::rearm(Connection &connection, std::uint32_t events)
{
    if (m_stopping) {
        destroy(&connection);
        return;
    }
    connection.waitingSince = Clock::now().time_since_epoch().count();
    connection.state = Connection::Waiting;
    epoll_event event{};
    // A client that closed its side may still read a body being sent: only its reading counts then.
    event.events = events | (events & EPOLLIN ? std::uint32_t(EPOLLRDHUP) : 0u) | EPOLLONESHOT;
    event.data.ptr = &connection;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_MOD, connection.fd, &event) != 0) {
        int waiting = Connection::Waiting;
        if (connection.state.compare_exchange_strong(waiting, Connection::Busy))
            destroy(&connection);
    }
}

void Server::destroy(Connection *connection)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_connections.erase(connection) > 0) {
            if (connection->state == Connection::Expired)
                --m_closing;
            if (const auto it = m_perClient.find(connection->client); it != m_perClient.end() && --it->second <= 0)
                m_perClient.erase(it);
        }
    }
    ::close(connection->fd);
    delete connection;
}

void Server::park(Connection &connection, std::shared_ptr<ParkedWait> wait)
{
    connection.parked = wait;
    connection.setDeadline(Clock::time_point::max()); // the sweep leaves it to its wait
    connection.waitingSince = Clock::now().time_since_epoch().count();
    connection.state = Connection::Parked;
    // Last: the wait may end, and another worker take the connection, before start() returns.
    wait->start([line = m_resumeLine, at = &connection] {
        std::lock_guard lock(line->lock);
        if (line->server)
            line->server->resume(at);
    });
}

void Server::resume(Connection *connection)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return; // freed with the others once the workers are done
        m_resumed.push_back(connection);
    }
    const std::uint64_t one = 1;
    (void)::write(m_resume, &one, sizeof one);
}

void Server::serveResumed()
{
    std::uint64_t count = 0;
    if (::read(m_resume, &count, sizeof count) != sizeof count)
        return; // another worker took it
    Connection *connection = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_resumed.empty())
            return;
        connection = m_resumed.front();
        m_resumed.pop_front();
    }
    int parked = Connection::Parked;
    if (!connection->state.compare_exchange_strong(parked, Connection::Busy)) {
        destroy(connection); // another connection took its place meanwhile
        return;
    }
    // The request is read again from its head, with a new deadline.
    connection->phase = Connection::Head;
    connection->requestStart = Clock::now();
    expireAt(*connection, connection->requestStart + m_limits.headDeadline);
    serve(*connection);
}

bool Server::evict(const std::string *client)
{
    // Lingering connections are closing anyway; then the client with the most connections
    // gives up the one it left waiting longest.
    Connection *victim = nullptr;
    auto rank = [this](const Connection *c) {
        return std::make_tuple(c->phase == Connection::Lingering, m_perClient[c->client], -c->waitingSince.load());
    };
    // A request parked on a wait is given up as well: it holds a place for its client.
    for (Connection *connection : m_connections) {
        const int state = connection->state;
        if ((state != Connection::Waiting && state != Connection::Parked) || (client && connection->client != *client))
            continue;
        if (!victim || rank(connection) > rank(victim))
            victim = connection;
    }
    if (!victim)
        return false;
    int waiting = victim->state;
    if ((waiting != Connection::Waiting && waiting != Connection::Parked)
        || !victim->state.compare_exchange_strong(waiting, Connection::Expired))
        return false;
    ++m_closing;
    // The closed socket wakes a worker, which frees the connection.
    ::shutdown(victim->fd, SHUT_RDWR);
    return true;
}

} // namespace Vorlet::Http
