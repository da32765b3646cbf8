#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>

namespace Vorlet::Http {

// One request's reading and writing on an accepted, non-blocking connection. Reads take the
// bytes already read (the head, perhaps more) before the socket; a read waits at most the read
// timeout and, with a deadline, never past it. Writes are gathered and sent together, so a small
// reply leaves in one segment; every wait for the socket ends soon once the server stops reading.
class ConnectionStream final : public httplib::Stream
{
public:
    using Clock = std::chrono::steady_clock;

    ConnectionStream(int fd, std::string input, std::chrono::milliseconds readTimeout,
                     std::chrono::milliseconds writeTimeout, const std::atomic<bool> &stopping);

    void setDeadline(std::optional<Clock::time_point> deadline) { m_deadline = deadline; }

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
    bool sendAll(const char *data, size_t size);

    int m_fd;
    std::string m_input;
    size_t m_inputOffset = 0;
    std::string m_output;
    std::chrono::milliseconds m_readTimeout;
    std::chrono::milliseconds m_writeTimeout;
    const std::atomic<bool> &m_stopping;
    std::optional<Clock::time_point> m_deadline;
    std::uint64_t m_consumed = 0;
    mutable bool m_expired = false;
    bool m_peerClosed = false;
    bool m_writeFailed = false;
};

} // namespace Vorlet::Http
