/*
 * Buffered, time-limited input and output on one connected socket. Reads are served from bytes
 * already received before the socket is asked again; small writes are gathered and leave with
 * flush(), a large write or a full buffer. Both directions wait in wait(), which also notices a
 * stopping server and a cut connection. The destructor does not flush, so whoever writes must call
 * flush() at the end, and takeLeftover() hands back input that was received but not consumed.
 */
#include "connectionstream.h"

#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>

namespace Vorlet::Http {

namespace {

using std::chrono::milliseconds;

// While the server stops, waits for the client end within this much.
constexpr milliseconds StopCheck{100};
// Replies are gathered up to this size before they are sent.
constexpr size_t OutputBytes = 64 * 1024;
// A write of this size or more is sent at once, after what is gathered, not copied.
constexpr size_t DirectBytes = 16 * 1024;
// One read from the socket takes this much at most.
constexpr size_t ReadBytes = 64 * 1024;

std::string numericAddress(const sockaddr_storage &address, socklen_t length, int &port)
{
    char host[NI_MAXHOST] = {};
    char service[NI_MAXSERV] = {};
    // The numeric flags avoid name lookups, which could block the worker. On failure the text is
    // empty and `port` stays as it was.
    if (::getnameinfo(reinterpret_cast<const sockaddr *>(&address), length, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    port = std::atoi(service);
    return host;
}

thread_local ConnectionStream *currentStream = nullptr;

} // namespace

ConnectionStream::ConnectionStream(int fd, std::string input, milliseconds readTimeout, milliseconds writeTimeout,
                                   const std::atomic<bool> &stopping, const Ends *ends)
    : m_fd(fd)
    , m_input(std::move(input))
    , m_readTimeout(readTimeout)
    , m_writeTimeout(writeTimeout)
    , m_stopping(stopping)
    , m_ends(ends)
{
    // Gathered output stays within this size, so appending to it does not reallocate.
    m_output.reserve(OutputBytes);
    currentStream = this;
}

ConnectionStream::~ConnectionStream()
{
    // A newer stream on this thread may have taken the slot, and that one must stay registered.
    if (currentStream == this)
        currentStream = nullptr;
}

ConnectionStream *ConnectionStream::current()
{
    return currentStream;
}

ConnectionStream::Ends ConnectionStream::endsOf(int fd)
{
    Ends ends;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        ends.remoteIp = numericAddress(address, length, ends.remotePort);
    // getpeername() overwrote `length` with the size of the address it found, so the full size is
    // set again for the second call.
    length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        ends.localIp = numericAddress(address, length, ends.localPort);
    return ends;
}

bool ConnectionStream::is_readable() const
{
    // Buffered bytes count as readable even when the deadline has passed.
    if (m_inputOffset < m_input.size())
        return true;
    Clock::time_point until = Clock::now() + m_readTimeout;
    // The earlier limit holds: with a read timeout of 5 s and a deadline 2 s away, the wait lasts
    // 2 s.
    if (m_deadline)
        until = std::min(until, *m_deadline);
    if (wait(POLLIN, until))
        return true;
    // Tells a passed deadline from a read timeout, a stop or a cut, which also end the wait with
    // false.
    m_expired = m_deadline && Clock::now() >= *m_deadline;
    return false;
}

bool ConnectionStream::is_writable() const
{
    if (m_writeFailed || (m_watch && m_watch->cut()))
        return false;
    // With room left in the buffer a small write need not touch the socket, so it is not polled.
    if (m_output.size() < OutputBytes)
        return true;
    return wait(POLLOUT, Clock::now() + m_writeTimeout);
}

ssize_t ConnectionStream::read(char *ptr, size_t size)
{
    // What was answered so far (a "100 Continue") must reach the client before it sends more.
    if (!m_output.empty() && !flush())
        return -1;
    if (m_inputOffset >= m_input.size()) {
        m_input.clear();
        m_inputOffset = 0;
        // Set before the wait, so it holds even when no bytes come.
        m_refilled = true;
        if (!is_readable())
            return -1;
        m_input.resize(ReadBytes);
        ssize_t got;
        do
            got = ::recv(m_fd, m_input.data(), m_input.size(), 0);
        while (got < 0 && errno == EINTR);
        // 0 means that the client closed its side, -1 an error; only the first sets
        // `m_peerClosed`.
        if (got <= 0) {
            m_input.clear();
            m_peerClosed = got == 0;
            return got;
        }
        m_input.resize(size_t(got));
    }
    // Gives what is buffered without waiting for more: 100 bytes asked with 40 left returns 40.
    const size_t n = std::min(size, m_input.size() - m_inputOffset);
    std::copy_n(m_input.data() + m_inputOffset, n, ptr);
    m_inputOffset += n;
    m_consumed += n;
    return ssize_t(n);
}

void ConnectionStream::repeatable(std::function<bool()> current)
{
    // Once something was written, the kept copy would lack the reply's start, so a late call is
    // ignored.
    if (!m_wroteAny)
        m_repeatable = std::move(current);
}

std::optional<ReadyReplies::Reply> ConnectionStream::takeRepeatable()
{
    // Nothing is handed out after a failed write, or once write() gave up the copy for its size.
    if (!m_repeatable || m_writeFailed)
        return std::nullopt;
    return ReadyReplies::Reply{std::move(m_written), std::move(m_repeatable)};
}

ssize_t ConnectionStream::write(const char *ptr, size_t size)
{
    // A parked request's output is dropped but reported as written, so its handler runs on
    // undisturbed; `m_wroteAny` stays untouched.
    if (m_parked)
        return ssize_t(size); // answered again later
    if (m_writeFailed || (m_watch && m_watch->cut()))
        return -1;
    m_wroteAny = true;
    if (m_repeatable) {
        if (m_written.size() + size <= ReadyReplies::LargestReply) {
            m_written.append(ptr, size);
        } else {
            m_repeatable = nullptr;
            // Swapping with an empty string frees the memory, which clear() would keep.
            std::string().swap(m_written);
        }
    }
    // With 60 KB gathered, 4 KB more is appended; 8 KB would pass 64 KB, so the buffer is flushed
    // first and the 8 KB starts the next one; 20 KB goes straight to sendAll().
    if (size < DirectBytes && m_output.size() + size <= OutputBytes) {
        m_output.append(ptr, size);
        return ssize_t(size);
    }
    if (size < DirectBytes) {
        if (!flush())
            return -1;
        m_output.append(ptr, size);
        return ssize_t(size);
    }
    return sendAll(ptr, size) ? ssize_t(size) : -1;
}

bool ConnectionStream::flush()
{
    if (m_parked)
        return true;
    return sendAll(nullptr, 0);
}

bool ConnectionStream::sendAll(const char *data, size_t size)
{
    size_t gathered = 0; // of m_output, sent
    while ((gathered < m_output.size() || size > 0) && !m_writeFailed) {
        if (m_watch && m_watch->cut()) {
            m_writeFailed = true;
            break;
        }
        // Two parts in one call keep the gathered bytes ahead of `data` without copying either.
        iovec parts[2];
        int count = 0;
        if (gathered < m_output.size())
            parts[count++] = {m_output.data() + gathered, m_output.size() - gathered};
        if (size > 0)
            parts[count++] = {const_cast<char *>(data), size};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = size_t(count);
        // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE, which by default
        // ends the process.
        const ssize_t sent = ::sendmsg(m_fd, &message, MSG_NOSIGNAL);
        if (sent > 0) {
            if (m_watch)
                m_watch->sent(size_t(sent));
            size_t moved = size_t(sent);
            // A partial send uses up the gathered bytes first: with 10 KB gathered, 20 KB of data
            // and 12 KB sent, `gathered` grows by 10 KB and `data` moves on by 2 KB, leaving 18
            // KB.
            const size_t fromGathered = std::min(moved, m_output.size() - gathered);
            gathered += fromGathered;
            moved -= fromGathered;
            data += moved;
            size -= moved;
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Each wait gets the full write timeout anew, so a slow client is kept as long as it
            // goes on taking bytes.
            if (!wait(POLLOUT, Clock::now() + m_writeTimeout))
                m_writeFailed = true;
        } else {
            m_writeFailed = true;
        }
    }
    // Cleared after a failure too; `m_writeFailed` then makes later writes return -1.
    m_output.clear();
    return !m_writeFailed;
}

std::string ConnectionStream::takeLeftover()
{
    // substr() throws for a start beyond the end, hence the bound.
    std::string rest = m_input.substr(std::min(m_inputOffset, m_input.size()));
    m_input.clear();
    m_inputOffset = 0;
    return rest;
}

void ConnectionStream::get_remote_ip_and_port(std::string &ip, int &port) const
{
    // `m_ends` is a borrowed pointer and must outlive the stream; with it no system call is
    // needed.
    if (m_ends) {
        ip = m_ends->remoteIp;
        port = m_ends->remotePort;
        return;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        ip = numericAddress(address, length, port);
}

void ConnectionStream::get_local_ip_and_port(std::string &ip, int &port) const
{
    if (m_ends) {
        ip = m_ends->localIp;
        port = m_ends->localPort;
        return;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        ip = numericAddress(address, length, port);
}

// Polls for `events` until `until`, in short steps so that a stopping server is seen: then reads
// end at once, while a reply being written (the one to "shutdown" among them) still goes out
// within its timeout.
bool ConnectionStream::wait(short events, Clock::time_point until) const
{
    for (;;) {
        if ((events & POLLIN) && m_stopping)
            return false;
        if (m_watch && m_watch->cut())
            return false;
        // The remainder is rounded down, so less than one millisecond counts as time up.
        const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{m_fd, events, 0};
        // With 250 ms left it polls for 100, 100 and about 50 ms, checking for a stop or a cut
        // between the steps.
        const int ready = ::poll(&p, 1, int(std::min(left, StopCheck).count()));
        // A hang-up or socket error counts as ready, so that the following recv() or sendmsg()
        // reports it.
        if (ready > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        // An interrupted poll goes round again; the time left is taken from `until`, so signals do
        // not lengthen the wait.
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace Vorlet::Http
