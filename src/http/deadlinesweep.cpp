#include "deadlinesweep.h"

#include "connectiontable.h"
#include "linger.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>

namespace Vorlet::Http {

namespace {

using std::chrono::milliseconds;

// How often a connection is looked at again whose deadline passed while a worker served it.
constexpr milliseconds SweepInterval{100};
// Accepting pauses this long when the process has no descriptor left.
constexpr milliseconds AcceptPause{100};

} // namespace

void DeadlineSweep::expireAt(Connection &connection, Clock::time_point at)
{
    connection.setDeadline(at);
    if (at.time_since_epoch().count() < m_sweepAt)
        wake();
}

void DeadlineSweep::wake()
{
    // Under the lock: the sweep is either still choosing its time (and sees what changed) or
    // already waits (and hears this).
    std::lock_guard lock(m_table.mutex());
    m_changed.notify_all();
}

void DeadlineSweep::pauseAccepting()
{
    m_acceptPaused = true;
    wake();
}

void DeadlineSweep::run(const std::function<milliseconds()> &writeTimeout)
{
    Clock::time_point pausedSince{};
    std::unique_lock lock(m_table.mutex());
    while (!m_table.stopping()) {
        // The sweep sleeps until the first deadline or the end of a pause in accepting, and
        // with neither until something changes: a server nobody uses never wakes.
        Clock::time_point next = Clock::time_point::max();
        const Clock::time_point before = Clock::now();
        for (const Connection *connection : m_table.connections()) {
            const Clock::time_point at{Clock::duration(connection->deadline.load())};
            next = std::min(next, at > before ? at : before + SweepInterval);
        }
        if (m_acceptPaused)
            next = std::min(next, pausedSince == Clock::time_point{} ? before : pausedSince + AcceptPause);
        m_sweepAt = next.time_since_epoch().count();
        if (next == Clock::time_point::max())
            m_changed.wait(lock);
        else
            m_changed.wait_until(lock, next);
        m_sweepAt = std::numeric_limits<Clock::rep>::max(); // awake: every new deadline wakes it again
        if (m_table.stopping())
            break;
        const Clock::time_point now = Clock::now();
        for (Connection *connection : m_table.connections()) {
            if (connection->state != Connection::Waiting || !connection->expiredAt(now))
                continue;
            // A body sent before the client read it waits in the socket: while the client
            // takes from there, it is reading.
            if (connection->phase == Connection::Sending) {
                int queued = 0;
                if (::ioctl(connection->fd, SIOCOUTQ, &queued) == 0 && queued > 0 && queued != connection->queued) {
                    connection->queued = queued;
                    connection->setDeadline(now + writeTimeout());
                    continue;
                }
            }
            if (!m_table.expire(*connection))
                continue;
            if (connection->phase == Connection::Head)
                Linger::sendBare(connection->fd, 408, "Request Timeout");
            // The closed socket wakes a worker, which frees the connection.
            ::shutdown(connection->fd, SHUT_RDWR);
        }
        if (m_acceptPaused) {
            if (pausedSince == Clock::time_point{}) {
                pausedSince = now;
            } else if (now - pausedSince >= AcceptPause) {
                pausedSince = {};
                m_acceptPaused = false;
                if (const int listening = m_table.listening(); listening >= 0)
                    m_table.armListening(listening);
            }
        }
    }
}

} // namespace Vorlet::Http
