/*
 * Ends a connection so that the client can still read its last reply. A refusal is sent bare, then
 * our sending side shuts and the table wakes a worker to drain input until the client closes or
 * the sweep's deadline passes.
 */
#include "linger.h"

#include "connection.h"
#include "connectiontable.h"
#include "deadlinesweep.h"
#include "serverlimits.h"

#include <cerrno>
#include <cstdio>
#include <sys/socket.h>

namespace Vorlet::Http {

namespace {

// Bytes read and dropped from a lingering connection per wake-up.
constexpr size_t DrainBytes = 256 * 1024;

} // namespace

// The sweep calls this with the table's mutex held, so the send must not wait for a slow client.
void Linger::sendBare(int fd, int status, const char *reason)
{
    char text[160];
    const int n = std::snprintf(text, sizeof text,
                                "HTTP/1.1 %d %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", status, reason);
    if (n > 0)
        (void)::send(fd, text, size_t(n), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void Linger::refuse(Connection &connection, int status, const char *reason)
{
    sendBare(connection.fd, status, reason);
    start(connection);
}

void Linger::start(Connection &connection)
{
    ::shutdown(connection.fd, SHUT_WR);
    connection.input.clear();
    connection.input.shrink_to_fit();
    connection.phase = Connection::Lingering;
    // Deadline and phase are set before rearming: from then on another worker may hold or free the
    // connection.
    m_sweep.expireAt(connection, Connection::Clock::now() + ServerLimits::LingerTime);
    m_table.rearm(connection);
}

void Linger::drain(Connection &connection)
{
    if (connection.expiredAt(Connection::Clock::now())) {
        m_table.close(&connection);
        return;
    }
    char buffer[16 * 1024];
    // At most 16 full buffers per turn; rearming reports whatever is left at once, so one fast
    // sender cannot keep a worker.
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
        m_table.close(&connection);
        return;
    }
    m_table.rearm(connection);
}

} // namespace Vorlet::Http
