#pragma once

#include "connection.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>

namespace Vorlet::Http {

class ConnectionTable;

// The deadlines of the connections that wait for their clients, kept by one thread: it closes
// a connection whose deadline passed (a head not complete in time is told 408 first), and
// takes accepting up again a while after the process ran out of descriptors. A body the client
// is still reading out of the socket keeps its connection. The thread sleeps until the first
// deadline, and without one until something changes: a server nobody uses never wakes.
class DeadlineSweep final
{
public:
    using Clock = Connection::Clock;

    explicit DeadlineSweep(ConnectionTable &table) : m_table(table) {}
    DeadlineSweep(const DeadlineSweep &) = delete;
    DeadlineSweep &operator=(const DeadlineSweep &) = delete;

    // Sets a connection's deadline; wakes the sweep when it falls before the sweep's next look.
    void expireAt(Connection &connection, Clock::time_point at);
    // Makes the sweep look again now (it also sees the table stopping).
    void wake();
    // Accepting stopped for want of descriptors: the sweep takes it up again shortly.
    void pauseAccepting();
    // Sweeps until the table stops; a connection whose client reads a body out of the socket
    // gets `writeTimeout()` more each time.
    void run(const std::function<std::chrono::milliseconds()> &writeTimeout);

private:
    ConnectionTable &m_table;
    std::condition_variable m_changed; // with the table's mutex
    std::atomic<bool> m_acceptPaused{false};
    // When the sleeping sweep looks next (the clock's count); the greatest value while it is
    // awake, so that a deadline set meanwhile wakes it again.
    std::atomic<Clock::rep> m_sweepAt{std::numeric_limits<Clock::rep>::max()};
};

} // namespace Vorlet::Http
