#include "requestreader.h"

#include "connection.h"
#include "connectiontable.h"
#include "deadlinesweep.h"
#include "linger.h"
#include "serverlimits.h"

#include <cerrno>
#include <sys/socket.h>

#include <algorithm>

namespace Vorlet::Http {

namespace {

using Clock = Connection::Clock;

// Bytes read at once while a head comes in; a head is looked at once this much past its limit.
constexpr size_t HeadReadBytes = 16 * 1024;
static_assert(ServerLimits::BufferedBodyBytes <= HeadReadBytes, "a buffered body must fit in what is read");

} // namespace

bool RequestReader::read(Connection &connection)
{
    // A client that keeps sending is seldom found waiting by the sweep: its deadline is
    // looked at here as well.
    if (connection.phase == Connection::Head && connection.expiredAt(Clock::now())) {
        m_linger.refuse(connection, 408, "Request Timeout");
        return false;
    }
    // Up to a little past the head's limit: enough to tell a head too large.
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
            m_table.close(&connection);
            return false;
        }
        break;
    }
    return true;
}

bool RequestReader::next(Connection &connection, std::chrono::seconds keepAlive)
{
    if (connection.input.empty()) {
        if (connection.peerClosed) {
            m_table.close(&connection);
            return false;
        }
        if (connection.phase != Connection::Idle) {
            connection.phase = Connection::Idle;
            m_sweep.expireAt(connection, Clock::now() + keepAlive);
        }
        m_table.rearm(connection);
        return false;
    }
    if (connection.phase == Connection::Idle) {
        connection.phase = Connection::Head;
        connection.requestStart = Clock::now();
        m_sweep.expireAt(connection, connection.requestStart + m_limits.headDeadline);
        connection.head = {};
    }
    RequestHead &head = connection.head;
    head.resume(connection.input, ServerLimits::RequestLineBytes, ServerLimits::HeadBytes);
    switch (head.state) {
    case RequestHead::State::Incomplete:
        if (connection.peerClosed)
            m_table.close(&connection);
        else
            m_table.rearm(connection);
        return false;
    case RequestHead::State::LineTooLong:
        m_linger.refuse(connection, 414, "URI Too Long");
        return false;
    case RequestHead::State::HeadTooLarge:
        m_linger.refuse(connection, 431, "Request Header Fields Too Large");
        return false;
    case RequestHead::State::Complete:
        break;
    }
    // A small body is awaited with the head, under the same deadline.
    if (!head.unframedBody && !head.expectsContinue && head.contentLength <= ServerLimits::BufferedBodyBytes
        && connection.input.size() < head.length + head.contentLength && !connection.peerClosed) {
        m_table.rearm(connection);
        return false;
    }
    return true;
}

} // namespace Vorlet::Http
