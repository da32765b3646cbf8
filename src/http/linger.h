#pragma once

namespace Vorlet::Http {

class ConnectionTable;
class DeadlineSweep;
struct Connection;

// The end of a connection that was answered while its client may still be sending: our side
// closes, and what the client still sends is read and dropped until it closes or the linger
// time is up, so that it gets to read the answer instead of a reset.
class Linger final
{
public:
    Linger(ConnectionTable &table, DeadlineSweep &sweep) : m_table(table), m_sweep(sweep) {}
    Linger(const Linger &) = delete;
    Linger &operator=(const Linger &) = delete;

    // A reply of the server's own, before or instead of the library's: no body, then the end.
    static void sendBare(int fd, int status, const char *reason);

    // Answers `status` and lingers.
    void refuse(Connection &connection, int status, const char *reason);
    // Closes our side and leaves the connection to wait for what the client still sends.
    void start(Connection &connection);
    // Reads and drops what has come; closes the connection once its client closed or its time is up.
    void drain(Connection &connection);

private:
    ConnectionTable &m_table;
    DeadlineSweep &m_sweep;
};

} // namespace Vorlet::Http
