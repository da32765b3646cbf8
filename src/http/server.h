#pragma once

#include "connectiontable.h"
#include "deadlinesweep.h"
#include "linger.h"
#include "listener.h"
#include "readyreplies.h"
#include "replysender.h"
#include "requestreader.h"
#include "resumequeue.h"
#include "rungate.h"
#include "serverlimits.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Vorlet::Http {

class ParkedWait;
struct Connection;
struct RequestHead;

// The HTTP/1.1 server under the local API and the node's RPC API and gateway: the routes,
// handlers, requests and replies of cpp-httplib, served by our own connection handling.
//
// All connections wait in one epoll set (ConnectionTable) that the workers with a turn (about
// one per processor) wait on. A worker woken by a connection reads what has come without
// blocking (RequestReader); until the request head is complete the connection goes back to the
// set, so a client that trickles its head costs a socket, not a worker (and so does one that
// trickles a small body). The request line and the head have byte limits (414 and 431 past
// them), and a head must be complete within its deadline (else 408); idle kept-alive
// connections are closed after the keep-alive timeout (DeadlineSweep). Only a complete head
// reaches the library's parser and the handlers, whose pre-routing handler can thus answer
// before any body byte is read: the connection then reads and drops the rest of the body for a
// short while and closes (Linger). A reply the server has ready, or the rest of a body, goes out
// as the client reads (ReplySender). A handler may park a request without a body on a wait
// (ParkedWait): the connection then holds no worker until the wait ends and the request is
// answered again (ResumeQueue).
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
    // Headers that no reply of this server depends on (none of its handlers reads them): the
    // replies it keeps ready go again to requests that differ from theirs only there. Set
    // before serving.
    void setHeadersRepliesIgnore(std::vector<std::string> names) { m_ignoredHeaders = std::move(names); }

protected:
    // Called for each request before it is routed.
    virtual void prepare(httplib::Request &) {}

private:
    void work();
    void serve(Connection &connection);
    bool answer(Connection &connection, const RequestHead &head);
    // What a request of head `head` is kept ready by: the head without the lines of the headers
    // replies ignore, in `scratch` when any is left out.
    std::string_view readyKey(std::string_view head, std::string &scratch) const;
    // A worker answers again a request whose wait has ended, if one is queued.
    void serveResumed();
    // Whether the connection goes on with the input it holds after a reply left to the sender;
    // one finished later reads its next request first.
    bool goesOn(Connection &connection, ReplySender::Outcome outcome);
    std::chrono::milliseconds readTimeout() const;
    std::chrono::milliseconds writeTimeout() const;
    std::chrono::seconds keepAlive() const { return std::chrono::seconds(keep_alive_timeout_sec_); }

    ServerLimits m_limits;
    std::vector<std::string> m_ignoredHeaders;
    RunGate m_gate;
    ReadyReplies m_ready;
    ConnectionTable m_table;
    DeadlineSweep m_sweep{m_table};
    Listener m_listener{m_table, m_sweep, m_limits};
    Linger m_linger{m_table, m_sweep};
    RequestReader m_reader{m_table, m_sweep, m_linger, m_limits};
    ReplySender m_sender{m_table, m_sweep, m_linger};
    ResumeQueue m_resumed{m_table};
    std::atomic<bool> m_running{false};
    std::mutex m_runLock;
    std::condition_variable m_stopped;
};

} // namespace Vorlet::Http
