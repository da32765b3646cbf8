#pragma once

#include "serverlimits.h"

#include <sys/epoll.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Vorlet::Http {

struct Connection;

// The server's open connections and the epoll set they wait in with the listening socket and
// the wake-up of the workers. Counts the connections of each client and makes room for a new one
// past the limits by closing one that waits for its client. A connection is freed here only,
// by the worker that holds it or sees its closed socket.
class ConnectionTable final
{
public:
    explicit ConnectionTable(const ServerLimits &limits);
    ~ConnectionTable();
    ConnectionTable(const ConnectionTable &) = delete;
    ConnectionTable &operator=(const ConnectionTable &) = delete;

    bool valid() const { return m_epoll >= 0 && m_wake >= 0; }
    // Waits for one event of the set: what it is for, or nullptr when interrupted; false when
    // waiting failed.
    bool wait(void *&woken);
    // The event of stop(), which wakes every worker.
    bool isStop(const void *woken) const { return woken == &m_wakeTag; }
    bool isListening(const void *woken) const { return woken == &m_listenTag; }
    // Adds the readable `fd` to the set, its events told by `tag`.
    void watch(int fd, void *tag);

    // The listening socket, -1 once stopped; a new one takes the place of the one before.
    int listening() const { return m_listening; }
    void setListening(int fd);
    // Puts the listening socket `fd` (back) in the set for one event; `op` EPOLL_CTL_ADD the
    // first time.
    void armListening(int fd, int op = EPOLL_CTL_MOD);

    // A new connection of `client` on `fd`, or nullptr when there is no room (the caller then
    // closes `fd`).
    Connection *open(int fd, std::string client);
    // Puts a connection the caller holds in the set for the first time; false when it cannot be
    // (it is then freed).
    bool add(Connection &connection);
    // Puts it back in the set to wait for `events`; closes it when stopping.
    void rearm(Connection &connection, std::uint32_t events = EPOLLIN);
    // Closes and frees a connection.
    void close(Connection *connection);
    // Cuts every open connection: each one's worker fails at once and frees it.
    void abortAll();
    // Once no worker runs: frees every connection.
    void closeAll();

    // Stops accepting and wakes every worker.
    void stop();
    bool stopping() const { return m_stopping; }
    const std::atomic<bool> &stoppingFlag() const { return m_stopping; }

    // Guards the connections and their counts.
    std::mutex &mutex() { return m_mutex; }
    // With the mutex held.
    const std::unordered_set<Connection *> &connections() const { return m_connections; }
    // With the mutex held: takes a waiting connection to close it; false when a worker took it
    // first. Its closed socket then wakes a worker, which frees it.
    bool expire(Connection &connection);

private:
    // With the mutex held: closes one waiting connection, of `client` when given; false when
    // none waits.
    bool evict(const std::string *client);

    const ServerLimits &m_limits;
    int m_epoll = -1;
    int m_wake = -1;
    std::atomic<int> m_listening{-1};
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::unordered_set<Connection *> m_connections;
    std::unordered_map<std::string, int> m_perClient; // open connections by client
    int m_closing = 0;                                // connections expired, not yet freed
    // Tags of the listening socket and the wake-up event in the epoll set.
    char m_listenTag = 0;
    char m_wakeTag = 0;
};

} // namespace Vorlet::Http
