#pragma once

#include "readyreplies.h"
#include "rungate.h"
#include "serverlimits.h"

#include <httplib.h>

#include <sys/epoll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Vorlet::Http {

class BodySource;
class ParkedWait;
struct Connection;
struct RequestHead;

// The HTTP/1.1 server under the local API and the node's RPC API and gateway: the routes,
// handlers, requests and replies of cpp-httplib, served by our own connection handling.
//
// All connections wait in one epoll set that the workers with a turn (about one per processor)
// wait on. A worker woken by a connection reads what has come without blocking; until the request head is complete the
// connection goes back to the set, so a client that trickles its head costs a socket, not a
// worker (and so does one that trickles a small body). The request line and the head have byte
// limits (414 and 431 past them), and a head must be complete within its deadline (else 408);
// idle kept-alive connections are closed after the keep-alive timeout. Only a complete head
// reaches the library's parser and the handlers, whose pre-routing handler can thus answer
// before any body byte is read: the connection then reads and drops the rest of the body for a
// short while and closes. A handler may park a request without a body on a wait (ParkedWait):
// the connection then holds no worker until the wait ends and the request is answered again.
class Server : public httplib::Server
{
public:
    explicit Server(ServerLimits limits = {});
    ~Server() override;

    // Binds `host`:`port`, any free port when `port` is 0; the bound port, or -1 (errno tells why).
    int bind(const std::string &host, int port);
    // Serves on the calling thread and the workers until stop(); false when nothing is bound.
    bool listen_after_bind();
    // Stops accepting and ends the waits for clients; callable from a handler. listen_after_bind()
    // returns once the replies being written are done.
    void stop();
    bool is_running() const { return m_running; }
    // After stop(): waits at most `wait` for listen_after_bind() to be done; false when it is not.
    bool waitStopped(std::chrono::milliseconds wait);
    // Cuts every open connection, so that no reply being written or body being read waits for
    // its client any longer.
    void abortConnections();

    const ServerLimits &limits() const { return m_limits; }

protected:
    // Called for each request before it is routed.
    virtual void prepare(httplib::Request &) {}

private:
    void work();
    void sweep();
    void acceptAll();
    bool receive(Connection &connection);
    void serve(Connection &connection);
    bool answer(Connection &connection, const RequestHead &head);
    bool answerReady(Connection &connection, const RequestHead &head, std::shared_ptr<const ReadyReplies::Reply> reply);
    void sendLater(Connection &connection, std::shared_ptr<BodySource> body, bool closeAfter);
    void refuse(Connection &connection, int status, const char *reason);
    void linger(Connection &connection);
    void drain(Connection &connection);
    void rearm(Connection &connection, std::uint32_t events = EPOLLIN);
    void sendBody(Connection &connection);
    void destroy(Connection *connection);
    void park(Connection &connection, std::shared_ptr<ParkedWait> wait);
    // From any thread: the parked connection's wait has ended.
    void resume(Connection *connection);
    // A worker answers again a request whose wait has ended, if one is queued.
    void serveResumed();
    // Sets a connection's deadline; wakes the sweep when it falls before the sweep's next look.
    void expireAt(Connection &connection, std::chrono::steady_clock::time_point at);
    void wakeSweep();
    // With m_mutex held: closes one waiting connection, of `client` when given; false when
    // none waits.
    bool evict(const std::string *client);

    ServerLimits m_limits;
    RunGate m_gate;
    ReadyReplies m_ready;
    std::atomic<int> m_listening{-1};
    int m_epoll = -1;
    int m_wake = -1;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_acceptPaused{false};
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    std::unordered_set<Connection *> m_connections;
    std::unordered_map<std::string, int> m_perClient; // open connections by client
    int m_closing = 0;                                // connections expired, not yet freed
    // Parked connections whose waits have ended, each counted once in the m_resume event.
    std::deque<Connection *> m_resumed;
    int m_resume = -1;
    // What the waits of parked connections call back through; cleared before the
    // connections are freed, so that a wait that ends later touches nothing.
    struct ResumeLine
    {
        std::mutex lock;
        Server *server = nullptr;
    };
    std::shared_ptr<ResumeLine> m_resumeLine = std::make_shared<ResumeLine>();
    // When the sleeping sweep looks next (the clock's count); the greatest value while it is
    // awake, so that a deadline set meanwhile wakes it again.
    std::atomic<std::chrono::steady_clock::rep> m_sweepAt{std::numeric_limits<std::chrono::steady_clock::rep>::max()};
    // Tags of the listening socket and the wake-up event in the epoll set.
    char m_listenTag = 0;
    char m_wakeTag = 0;
    char m_resumeTag = 0;
};

} // namespace Vorlet::Http
