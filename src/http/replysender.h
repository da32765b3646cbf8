#pragma once

#include "readyreplies.h"

#include <chrono>
#include <memory>

namespace Vorlet::Http {

class BodySource;
class ConnectionTable;
class DeadlineSweep;
class Linger;
struct Connection;
struct RequestHead;

// Sends what the handlers leave to the server: a ready reply, and the rest of a body, which goes
// out as fast as the client reads from the set of connections like any other wait, so that a
// slow client holds its socket and one small piece of the body, not a worker.
class ReplySender final
{
public:
    // How far a reply went.
    enum class Outcome {
        Sent,     // whole, at once: the connection goes on with the input it holds
        Finished, // whole, after waiting for the client: the connection reads its next request
        Away,     // not yet, or the connection closes: it is no longer the caller's
    };

    ReplySender(ConnectionTable &table, DeadlineSweep &sweep, Linger &linger)
        : m_table(table), m_sweep(sweep), m_linger(linger)
    {}
    ReplySender(const ReplySender &) = delete;
    ReplySender &operator=(const ReplySender &) = delete;

    // Answers the request at the start of the connection's input, of head `head`, with a ready
    // reply; what the client does not take at once goes out as it reads.
    Outcome sendReady(Connection &connection, const RequestHead &head, std::shared_ptr<const ReadyReplies::Reply> reply,
                      std::chrono::milliseconds writeTimeout, std::chrono::seconds keepAlive);
    // The rest of the reply goes out from `body` as the client reads; the connection closes
    // after it when `closeAfter`.
    Outcome sendLater(Connection &connection, std::shared_ptr<BodySource> body, bool closeAfter,
                      std::chrono::milliseconds writeTimeout, std::chrono::seconds keepAlive);
    // The client of a connection sending a body can take more (or its time is up).
    Outcome sendMore(Connection &connection, std::chrono::milliseconds writeTimeout, std::chrono::seconds keepAlive);

private:
    Outcome sendBody(Connection &connection, std::chrono::milliseconds writeTimeout, std::chrono::seconds keepAlive);

    ConnectionTable &m_table;
    DeadlineSweep &m_sweep;
    Linger &m_linger;
};

} // namespace Vorlet::Http
