#pragma once

#include "bodysource.h"
#include "parkedwait.h"
#include "readyreplies.h"
#include "sendwatch.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Vorlet::Http {

// One request's reading and writing on an accepted, non-blocking connection. Reads take the
// bytes already read (the head, perhaps more) before the socket; a read waits at most the read
// timeout and, with a deadline, never past it. Small writes are gathered and sent together, so a
// small reply leaves in one segment; a large one leaves at once, without a copy, after what is
// gathered. Every wait for the socket ends soon once the server stops reading.
class ConnectionStream final : public httplib::Stream
{
public:
    using Clock = std::chrono::steady_clock;

    // The addresses of the connection's two ends, as the library reports them.
    struct Ends
    {
        std::string remoteIp;
        int remotePort = 0;
        std::string localIp;
        int localPort = 0;
    };

    ConnectionStream(int fd, std::string input, std::chrono::milliseconds readTimeout,
                     std::chrono::milliseconds writeTimeout, const std::atomic<bool> &stopping,
                     const Ends *ends = nullptr);
    ~ConnectionStream() override;
    ConnectionStream(const ConnectionStream &) = delete;
    ConnectionStream &operator=(const ConnectionStream &) = delete;

    // The stream whose request the calling thread answers, if any.
    static ConnectionStream *current();
    // Reads the addresses of a connection's two ends.
    static Ends endsOf(int fd);

    void setDeadline(std::optional<Clock::time_point> deadline) { m_deadline = deadline; }
    // Watches what is sent from here on, until the stream ends.
    void watch(std::shared_ptr<SendWatch> watch) { m_watch = std::move(watch); }
    // The rest of the reply's body is `body`, which the server sends once the handler is done;
    // the content provider that calls this then returns false.
    void defer(std::shared_ptr<BodySource> body) { m_deferred = std::move(body); }
    std::shared_ptr<BodySource> takeDeferred() { return std::move(m_deferred); }
    // Whether the request may wait without a worker: it has no body, so the server can answer
    // it again from its head.
    bool canPark() const { return m_parkable && !m_refilled; }
    void setParkable(bool parkable) { m_parkable = parkable; }
    // The request waits for `wait` and is answered again once it ends: nothing the handler
    // writes from here on is sent. Only after canPark().
    void park(std::shared_ptr<ParkedWait> wait)
    {
        m_parked = std::move(wait);
        m_output.clear();
    }
    std::shared_ptr<ParkedWait> takeParked() { return std::move(m_parked); }
    // The wait this request was parked on before it is answered again now, if any.
    const std::shared_ptr<ParkedWait> &resumed() const { return m_resumed; }
    void setResumed(std::shared_ptr<ParkedWait> wait) { m_resumed = std::move(wait); }
    // The request as it came, head first, and what followed it: the server reads it again.
    std::string takeRequest()
    {
        m_inputOffset = 0;
        return std::move(m_input);
    }
    // The reply about to be written depends on nothing but the request's head, while `current`
    // says so: the server may send its bytes again to a request of the same head. Called before
    // any of the reply is written, else it does nothing.
    void repeatable(std::function<bool()> current);
    // The reply as written since it was called repeatable, with its check; none when it was not,
    // or the reply was too large to keep.
    std::optional<ReadyReplies::Reply> takeRepeatable();

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char *ptr, size_t size) override;
    ssize_t write(const char *ptr, size_t size) override;
    void get_remote_ip_and_port(std::string &ip, int &port) const override;
    void get_local_ip_and_port(std::string &ip, int &port) const override;
    socket_t socket() const override { return m_fd; }

    // Sends what is gathered; false when the client can no longer be written to.
    bool flush();
    // Bytes handed to the reader so far.
    std::uint64_t consumed() const { return m_consumed; }
    // The bytes read from the socket and not handed out: the start of a next request.
    std::string takeLeftover();
    // A read ended at the deadline: the request was not read in time.
    bool expired() const { return m_expired; }
    // The client closed its sending side.
    bool peerClosed() const { return m_peerClosed; }

private:
    bool wait(short events, Clock::time_point until) const;
    // Sends the gathered bytes, then `size` more from `data`.
    bool sendAll(const char *data, size_t size);

    int m_fd;
    std::string m_input;
    size_t m_inputOffset = 0;
    std::string m_output;
    std::chrono::milliseconds m_readTimeout;
    std::chrono::milliseconds m_writeTimeout;
    const std::atomic<bool> &m_stopping;
    std::optional<Clock::time_point> m_deadline;
    const Ends *m_ends;
    std::shared_ptr<SendWatch> m_watch;
    std::shared_ptr<BodySource> m_deferred;
    std::shared_ptr<ParkedWait> m_parked;
    std::shared_ptr<ParkedWait> m_resumed;
    std::function<bool()> m_repeatable; // empty unless the reply may be sent again
    std::string m_written;              // what was written of it since
    std::uint64_t m_consumed = 0;
    mutable bool m_expired = false;
    bool m_peerClosed = false;
    bool m_writeFailed = false;
    bool m_wroteAny = false;
    bool m_parkable = false;
    bool m_refilled = false; // the input was read from the socket past what the server passed
};

} // namespace Vorlet::Http
