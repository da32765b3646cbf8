#pragma once

// One TCP connection to a loopback port, written and read byte for byte, for requests no HTTP
// client library sends: repeated headers, bodies shorter than announced, header lines trickled
// one at a time.

#include <QByteArray>
#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

class RawConnection
{
public:
    // From `from` when given, another loopback address ("127.0.0.2") that stands for another host.
    explicit RawConnection(int port, const char *from = nullptr)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && from) {
            sockaddr_in source{};
            source.sin_family = AF_INET;
            if (::inet_pton(AF_INET, from, &source.sin_addr) != 1
                || ::bind(m_fd, reinterpret_cast<const sockaddr *>(&source), sizeof source) != 0) {
                ::close(m_fd);
                m_fd = -1;
            }
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    bool send(const QByteArray &data)
    {
        return m_fd >= 0 && ::send(m_fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL) == data.size();
    }

    // No more bytes from this side; the server sees the end of the stream.
    void finishSending() { ::shutdown(m_fd, SHUT_WR); }

    // Everything the server sends until it closes the connection or `timeoutMs` runs out.
    QByteArray receiveAll(int timeoutMs)
    {
        QByteArray out;
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
                break;
            char buffer[4096];
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                m_closedByPeer = true;
                break;
            }
            out.append(buffer, got);
        }
        return out;
    }

    // True once the server has closed its side: what it sent is read and dropped, then the
    // stream ends (or was reset).
    bool closedByPeer()
    {
        while (!m_closedByPeer) {
            char buffer[4096];
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                break;
            m_closedByPeer = got <= 0;
        }
        return m_closedByPeer;
    }

private:
    int m_fd = -1;
    bool m_closedByPeer = false;
};
