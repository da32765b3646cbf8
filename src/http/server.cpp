#include "server.h"

#include "connection.h"
#include "connectionstream.h"
#include "requesthead.h"

#include <algorithm>
#include <cctype>
#include <thread>
#include <vector>

namespace Vorlet::Http {

namespace {

using Clock = Connection::Clock;
using std::chrono::milliseconds;

// Requests on one kept-alive connection.
constexpr size_t KeepAliveRequests = 1000;

milliseconds duration(time_t seconds, time_t microseconds)
{
    return milliseconds(seconds * 1000 + microseconds / 1000);
}

} // namespace

Server::Server(ServerLimits limits) : m_limits(limits), m_gate(limits.turns), m_table(m_limits)
{
    set_keep_alive_max_count(KeepAliveRequests);
}

Server::~Server()
{
    stop();
    m_resumed.detach();
    std::unique_lock lock(m_runLock);
    m_stopped.wait(lock, [this] { return !m_running; });
    // The table frees what connections are left, then closes its set.
}

int Server::bind(const std::string &host, int port)
{
    const int bound = m_listener.bind(host, port);
    if (bound >= 0)
        svr_sock_ = m_table.listening(); // the library's replies go on while it is set
    return bound;
}

bool Server::listen_after_bind()
{
    const int listening = m_table.listening();
    if (listening < 0 || !m_table.valid() || m_table.stopping() || m_running.exchange(true))
        return false;
    m_table.armListening(listening, EPOLL_CTL_ADD);

    m_gate.start();
    std::vector<std::thread> threads;
    for (int i = 1; i < m_limits.workers; ++i)
        threads.emplace_back([this] { work(); });
    std::thread sweeper([this] { m_sweep.run([this] { return writeTimeout(); }); });
    work();
    for (std::thread &thread : threads)
        thread.join();
    sweeper.join();
    m_gate.stop();

    m_resumed.detach(); // no wait ending later reaches the connections freed here
    m_resumed.clear();
    m_table.closeAll();
    std::lock_guard lock(m_runLock);
    m_running = false;
    m_stopped.notify_all();
    return true;
}

void Server::stop()
{
    svr_sock_ = INVALID_SOCKET; // streamed replies end
    m_table.stop();
    m_gate.stop(); // the workers waiting for a turn end
    m_sweep.wake(); // under the lock: a sweep about to sleep without end hears it
}

bool Server::waitStopped(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_runLock);
    return m_stopped.wait_for(lock, wait, [this] { return !m_running; });
}

void Server::abortConnections()
{
    m_table.abortAll();
}

void Server::work()
{
    // Only the workers with a turn take connections from the set; one whose request outlasts
    // its lease finishes it and waits for a turn again.
    RunGate::Hold hold = m_gate.enter();
    while (!m_table.stopping() && hold.turn >= 0) {
        void *woken = nullptr;
        if (!m_table.wait(woken))
            break;
        if (!woken)
            continue;
        if (m_table.isStop(woken))
            break;
        if (m_table.isListening(woken)) {
            m_listener.acceptAll(keep_alive_max_count_);
            continue;
        }
        if (m_resumed.isResume(woken)) {
            m_gate.busy(hold);
            serveResumed();
            if (!m_gate.idle(hold))
                hold = m_gate.enter();
            continue;
        }
        auto *connection = static_cast<Connection *>(woken);
        int waiting = Connection::Waiting;
        if (!connection->state.compare_exchange_strong(waiting, Connection::Busy)) {
            m_table.close(connection); // its deadline passed and the sweep closed its socket
            continue;
        }
        m_gate.busy(hold);
        serve(*connection);
        if (!m_gate.idle(hold))
            hold = m_gate.enter();
    }
}

void Server::serve(Connection &connection)
{
    if (connection.phase == Connection::Lingering) {
        m_linger.drain(connection);
        return;
    }
    if (connection.phase == Connection::Sending) {
        (void)goesOn(connection, m_sender.sendMore(connection, writeTimeout(), keepAlive()));
        return;
    }
    if (!m_reader.read(connection))
        return;
    while (m_reader.next(connection, keepAlive()))
        if (!answer(connection, connection.head))
            return;
}

// Hands one complete head to the library's parser and the handlers; false when the connection
// is closed or closing afterwards.
bool Server::answer(Connection &connection, const RequestHead &head)
{
    // A head seen before whose reply was ready is answered with it, unless this reply is the
    // connection's last (it says so) or the request has a body.
    const bool plain = !head.unframedBody && !head.expectsContinue && head.contentLength == 0
                       && head.length <= ReadyReplies::LargestHead;
    std::string scratch;
    const std::string_view key = plain ? readyKey(std::string_view(connection.input).substr(0, head.length), scratch)
                                       : std::string_view();
    if (plain && connection.requestsLeft > 1 && !m_table.stopping())
        if (auto reply = m_ready.find(key))
            return goesOn(connection, m_sender.sendReady(connection, head, std::move(reply), writeTimeout(), keepAlive()));
    std::string headBytes(key); // the input goes to the stream
    if (!connection.ends)
        connection.ends = ConnectionStream::endsOf(connection.fd);
    ConnectionStream stream(connection.fd, std::move(connection.input), readTimeout(), writeTimeout(),
                            m_table.stoppingFlag(), &*connection.ends);
    connection.input.clear();
    if (m_limits.requestDeadline)
        stream.setDeadline(connection.requestStart + *m_limits.requestDeadline);
    stream.setParkable(!head.unframedBody && !head.expectsContinue && head.contentLength == 0);
    stream.setResumed(std::move(connection.parked));
    const bool last = connection.requestsLeft <= 1 || m_table.stopping();
    if (connection.requestsLeft > 0)
        --connection.requestsLeft;
    bool closed = false;
    bool askedToClose = false; // as the library answers it
    bool ok = process_request(stream, last, closed, [this, &askedToClose](httplib::Request &request) {
        const std::string connectionHeader = request.get_header_value("Connection");
        askedToClose = connectionHeader == "close" || (request.version == "HTTP/1.0" && connectionHeader != "Keep-Alive");
        prepare(request);
    });
    if (std::shared_ptr<ParkedWait> wait = stream.takeParked()) {
        // Answered again, from its head, once the wait ends.
        connection.input = stream.takeRequest();
        ++connection.requestsLeft;
        m_resumed.park(connection, std::move(wait));
        return false;
    }
    // A body left to the server: the library saw its provider stop, after the head.
    std::shared_ptr<BodySource> body = stream.takeDeferred();
    ok = stream.flush() && (ok || body);
    connection.input = stream.takeLeftover();
    connection.peerClosed = connection.peerClosed || stream.peerClosed();
    // A body the handler did not read, or whose end is unknown, leaves the stream out of step.
    const bool bodyLeft = head.unframedBody || stream.consumed() < head.length + head.contentLength;
    if (body && ok && !stream.expired() && !bodyLeft) {
        // The library takes the provider's stop for a failure and would close: the connection
        // goes on unless the reply said it closes.
        (void)goesOn(connection, m_sender.sendLater(connection, std::move(body), askedToClose || last, writeTimeout(), keepAlive()));
        return false;
    }
    if (!ok || closed || last || stream.expired() || bodyLeft) {
        if (ok && bodyLeft && !connection.peerClosed)
            m_linger.start(connection);
        else
            m_table.close(&connection);
        return false;
    }
    if (!askedToClose && !headBytes.empty())
        if (auto reply = stream.takeRepeatable())
            m_ready.add(headBytes, std::move(*reply));
    connection.phase = Connection::Idle;
    m_sweep.expireAt(connection, Clock::now() + keepAlive());
    return true;
}

std::string_view Server::readyKey(std::string_view head, std::string &scratch) const
{
    if (m_ignoredHeaders.empty())
        return head;
    const auto ignored = [this](std::string_view line) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            return false;
        const std::string_view name = line.substr(0, colon);
        return std::any_of(m_ignoredHeaders.cbegin(), m_ignoredHeaders.cend(), [name](const std::string &other) {
            return other.size() == name.size()
                   && std::equal(name.cbegin(), name.cend(), other.cbegin(), [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                      });
        });
    };
    bool left = false;
    std::size_t start = head.find('\n') + 1; // after the request line
    scratch.assign(head.substr(0, start));
    while (start < head.size()) {
        const std::size_t end = std::min(head.find('\n', start), head.size() - 1) + 1;
        const std::string_view line = head.substr(start, end - start);
        // A line folded onto the one before belongs to it: such a head is kept whole.
        if (line.front() == ' ' || line.front() == '\t')
            return head;
        if (ignored(line))
            left = true;
        else
            scratch.append(line);
        start = end;
    }
    return left ? std::string_view(scratch) : head;
}

bool Server::goesOn(Connection &connection, ReplySender::Outcome outcome)
{
    if (outcome == ReplySender::Outcome::Finished)
        serve(connection); // a request that came meanwhile
    return outcome == ReplySender::Outcome::Sent;
}

void Server::serveResumed()
{
    Connection *connection = m_resumed.take();
    if (!connection)
        return;
    // The request is read again from its head, with a new deadline.
    connection->phase = Connection::Head;
    connection->requestStart = Clock::now();
    m_sweep.expireAt(*connection, connection->requestStart + m_limits.headDeadline);
    serve(*connection);
}

milliseconds Server::readTimeout() const
{
    return duration(read_timeout_sec_, read_timeout_usec_);
}

milliseconds Server::writeTimeout() const
{
    return duration(write_timeout_sec_, write_timeout_usec_);
}

} // namespace Vorlet::Http
