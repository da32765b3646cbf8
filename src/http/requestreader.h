#pragma once

#include <chrono>

namespace Vorlet::Http {

class ConnectionTable;
class DeadlineSweep;
class Linger;
struct Connection;
struct ServerLimits;

// Reads requests from a connection without blocking: what has come, up to a little past the
// head's limit, then the head as far as it has come. Until the head is complete (with a small
// body announced by its length) the connection goes back to the set, so a client that trickles
// its head costs a socket, not a worker. A request line or head past its limit is answered 414
// or 431, a head not complete within its deadline 408.
class RequestReader final
{
public:
    RequestReader(ConnectionTable &table, DeadlineSweep &sweep, Linger &linger, const ServerLimits &limits)
        : m_table(table), m_sweep(sweep), m_linger(linger), m_limits(limits)
    {}
    RequestReader(const RequestReader &) = delete;
    RequestReader &operator=(const RequestReader &) = delete;

    // Reads what has come; false when the connection is gone (it failed, or its head came too
    // late and it was answered so).
    bool read(Connection &connection);
    // Whether a complete request head is at the start of the connection's input, in its `head`,
    // with its body when that is small: false when the connection went back to wait for more
    // (idle kept-alive connections for `keepAlive`) or is closed.
    bool next(Connection &connection, std::chrono::seconds keepAlive);

private:
    ConnectionTable &m_table;
    DeadlineSweep &m_sweep;
    Linger &m_linger;
    const ServerLimits &m_limits;
};

} // namespace Vorlet::Http
