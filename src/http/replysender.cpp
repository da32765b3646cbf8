#include "replysender.h"

#include "bodysource.h"
#include "connection.h"
#include "connectiontable.h"
#include "deadlinesweep.h"
#include "linger.h"
#include "readybody.h"
#include "requesthead.h"

#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <algorithm>

namespace Vorlet::Http {

namespace {

using Clock = Connection::Clock;

// A body left to the server goes out in pieces of these sizes, and at most a burst per turn.
constexpr size_t FirstPiece = 16 * 1024;
// Below the size the allocator maps on its own: a piece made and freed each turn costs no mapping.
constexpr size_t LargestPiece = 64 * 1024;
constexpr size_t SendBurst = 256 * 1024;

} // namespace

ReplySender::Outcome ReplySender::sendReady(Connection &connection, const RequestHead &head,
                                            std::shared_ptr<const ReadyReplies::Reply> reply,
                                            std::chrono::milliseconds writeTimeout, std::chrono::seconds keepAlive)
{
    connection.input.erase(0, head.length);
    --connection.requestsLeft;
    const std::string &bytes = reply->bytes;
    ssize_t sent;
    do
        sent = ::send(connection.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        m_table.close(&connection);
        return Outcome::Away;
    }
    const size_t taken = size_t(std::max<ssize_t>(sent, 0));
    if (taken < bytes.size())
        return sendLater(connection, std::make_shared<ReadyBody>(std::move(reply), taken), false, writeTimeout, keepAlive);
    connection.phase = Connection::Idle;
    m_sweep.expireAt(connection, Clock::now() + keepAlive);
    return Outcome::Sent;
}

ReplySender::Outcome ReplySender::sendLater(Connection &connection, std::shared_ptr<BodySource> body, bool closeAfter,
                                            std::chrono::milliseconds writeTimeout, std::chrono::seconds keepAlive)
{
    connection.body = std::move(body);
    connection.closeAfterBody = closeAfter;
    connection.phase = Connection::Sending;
    connection.piece.clear();
    connection.pieceSent = 0;
    connection.pieceSize = FirstPiece;
    connection.queued = -1;
    m_sweep.expireAt(connection, Clock::now() + writeTimeout);
    return sendBody(connection, writeTimeout, keepAlive);
}

ReplySender::Outcome ReplySender::sendMore(Connection &connection, std::chrono::milliseconds writeTimeout,
                                           std::chrono::seconds keepAlive)
{
    if (connection.expiredAt(Clock::now())) {
        m_table.close(&connection);
        return Outcome::Away;
    }
    return sendBody(connection, writeTimeout, keepAlive);
}

// Sends what the client takes of the body now, a burst at most, then leaves the connection to
// wait in the set until it takes more. Pieces start small and grow while the client keeps up,
// and go back to small when it does not: a slow client holds a small piece.
ReplySender::Outcome ReplySender::sendBody(Connection &connection, std::chrono::milliseconds writeTimeout,
                                           std::chrono::seconds keepAlive)
{
    for (size_t burst = 0; burst < SendBurst;) {
        if (connection.pieceSent >= connection.piece.size()) {
            connection.piece.resize(connection.pieceSize);
            const ssize_t got = connection.body->read(connection.piece.data(), connection.piece.size());
            if (got < 0) {
                m_table.close(&connection);
                return Outcome::Away;
            }
            if (got == 0 && connection.closeAfterBody) {
                m_linger.start(connection); // the client reads what is still on its way
                return Outcome::Away;
            }
            if (got == 0) {
                connection.body.reset();
                connection.piece = {};
                connection.phase = Connection::Idle;
                m_sweep.expireAt(connection, Clock::now() + keepAlive);
                return Outcome::Finished; // a request may have come meanwhile
            }
            connection.piece.resize(size_t(got));
            connection.pieceSent = 0;
        }
        const ssize_t sent = ::send(connection.fd, connection.piece.data() + connection.pieceSent,
                                    connection.piece.size() - connection.pieceSent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            connection.pieceSent += size_t(sent);
            burst += size_t(sent);
            if (connection.pieceSent == connection.piece.size())
                connection.pieceSize = std::min(connection.pieceSize * 2, LargestPiece);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A slow client holds no block of the body meanwhile.
            connection.pieceSize = FirstPiece;
            connection.body->pause();
            break;
        }
        m_table.close(&connection);
        return Outcome::Away;
    }
    // Between turns, whether the client stopped taking or took a whole burst, the connection
    // holds no piece of its own: what the client did not take is read again when it does.
    if (connection.pieceSent >= connection.piece.size()
        || connection.body->unread(connection.piece.size() - connection.pieceSent)) {
        std::string().swap(connection.piece);
        connection.pieceSent = 0;
    }
    // Each piece the client took gives it another while to take the next.
    m_sweep.expireAt(connection, Clock::now() + writeTimeout);
    m_table.rearm(connection, EPOLLOUT);
    return Outcome::Away;
}

} // namespace Vorlet::Http
