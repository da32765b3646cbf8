#include "httpserver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>

namespace IpfsNode {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// While the server stops, waits end within this much.
constexpr milliseconds StopCheck{100};

std::string numericAddress(const sockaddr_storage &address, socklen_t length, int &port)
{
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr *>(&address), length, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    port = std::atoi(service);
    return host;
}

// One accepted connection. Reads and writes wait at most their timeouts; the reads of one
// request together stop at its deadline, and every wait ends when the server stops.
class ConnectionStream final : public httplib::Stream
{
public:
    ConnectionStream(socket_t sock, const std::atomic<socket_t> &listening, milliseconds readTimeout,
                     milliseconds writeTimeout)
        : m_sock(sock), m_listening(listening), m_readTimeout(readTimeout), m_writeTimeout(writeTimeout)
    {
    }

    // The next request begins: its reads must be done within the limit.
    void beginRequest() { m_deadline = Clock::now() + HttpServer::RequestReadLimit; }

    // Waits for the first byte of a next request on a kept-alive connection.
    bool waitForRequest(milliseconds keepAlive)
    {
        return m_bufferOffset < m_bufferSize || wait(POLLIN, Clock::now() + keepAlive);
    }

    bool is_readable() const override
    {
        if (wait(POLLIN, readDeadline()))
            return true;
        m_expired = m_deadline && Clock::now() >= *m_deadline;
        return false;
    }

    // The request was not read within the limit: the connection is closed after its answer.
    bool expired() const { return m_expired; }

    bool is_writable() const override
    {
        if (!wait(POLLOUT, Clock::now() + m_writeTimeout))
            return false;
        // A peer that has closed its side reads as readable with nothing to read.
        pollfd p{m_sock, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0)
            return true;
        char byte;
        return ::recv(m_sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }

    ssize_t read(char *ptr, size_t size) override
    {
        if (m_bufferOffset < m_bufferSize) {
            const size_t n = std::min(size, m_bufferSize - m_bufferOffset);
            std::copy_n(m_buffer + m_bufferOffset, n, ptr);
            m_bufferOffset += n;
            return ssize_t(n);
        }
        if (!is_readable())
            return -1;
        for (;;) {
            const ssize_t got = ::recv(m_sock, m_buffer, sizeof m_buffer, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return got;
            m_bufferSize = size_t(got);
            m_bufferOffset = 0;
            return read(ptr, size);
        }
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        m_deadline.reset(); // the answer has begun: the request was read
        if (!wait(POLLOUT, Clock::now() + m_writeTimeout))
            return -1;
        for (;;) {
            const ssize_t sent = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            return sent;
        }
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(m_sock, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            ip = numericAddress(address, length, port);
    }

    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(m_sock, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            ip = numericAddress(address, length, port);
    }

    socket_t socket() const override { return m_sock; }

private:
    Clock::time_point readDeadline() const
    {
        const Clock::time_point timeout = Clock::now() + m_readTimeout;
        return m_deadline ? std::min(*m_deadline, timeout) : timeout;
    }

    // Polls for `events` until `deadline`, in short steps so that a stopping server is seen:
    // then reads end at once, while a reply being written (the one to "shutdown" among them)
    // still goes out within its timeout.
    bool wait(short events, Clock::time_point deadline) const
    {
        for (;;) {
            if ((events & POLLIN) && m_listening == INVALID_SOCKET)
                return false;
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{m_sock, events, 0};
            const int ready = ::poll(&p, 1, int(std::min(left, StopCheck).count()));
            if (ready > 0)
                return (p.revents & (events | POLLHUP | POLLERR)) != 0;
            if (ready < 0 && errno != EINTR)
                return false;
        }
    }

    socket_t m_sock;
    const std::atomic<socket_t> &m_listening;
    milliseconds m_readTimeout;
    milliseconds m_writeTimeout;
    std::optional<Clock::time_point> m_deadline;
    mutable bool m_expired = false;
    char m_buffer[4096];
    size_t m_bufferOffset = 0;
    size_t m_bufferSize = 0;
};

milliseconds duration(time_t seconds, time_t microseconds)
{
    return milliseconds(seconds * 1000 + microseconds / 1000);
}

} // namespace

HttpServer::HttpServer()
{
    set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    new_task_queue = [] { return new httplib::ThreadPool(Workers); };
}

int HttpServer::bind(const std::string &host, int port)
{
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    // The library listens with a backlog of 5; listening again only makes the queue longer.
    if (bound > 0)
        ::listen(svr_sock_, ListenBacklog);
    return bound;
}

bool HttpServer::process_and_close_socket(socket_t sock)
{
    bool ok = false;
    {
        ConnectionStream stream(sock, svr_sock_, duration(read_timeout_sec_, read_timeout_usec_),
                                duration(write_timeout_sec_, write_timeout_usec_));
        const milliseconds keepAlive(keep_alive_timeout_sec_ * 1000);
        for (size_t left = keep_alive_max_count_; left > 0 && stream.waitForRequest(keepAlive); --left) {
            stream.beginRequest();
            bool closed = false;
            ok = process_request(stream, left == 1, closed, [](httplib::Request &request) {
                // The handler answers a Range header against the real length of its content.
                request.ranges.clear();
            });
            if (!ok || closed || stream.expired())
                break;
        }
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

} // namespace IpfsNode
