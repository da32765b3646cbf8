#pragma once

#include <cstddef>
#include <string>

namespace Vorlet::Http {

class ConnectionTable;
class DeadlineSweep;
struct ServerLimits;

// The listening socket and the accepting of its connections into the table, in batches, each
// one to wait for its first request head within the head's deadline. Accepting pauses for a
// moment when the process has no descriptor left.
class Listener final
{
public:
    Listener(ConnectionTable &table, DeadlineSweep &sweep, const ServerLimits &limits)
        : m_table(table), m_sweep(sweep), m_limits(limits)
    {}
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    // Binds `host`:`port`, any free port when `port` is 0, in place of the socket before; the
    // bound port, or -1 (errno tells why).
    int bind(const std::string &host, int port);
    // Takes the connections waiting in the backlog, a batch at most; each may make
    // `requestsPerConnection` requests.
    void acceptAll(std::size_t requestsPerConnection);

private:
    ConnectionTable &m_table;
    DeadlineSweep &m_sweep;
    const ServerLimits &m_limits;
};

} // namespace Vorlet::Http
