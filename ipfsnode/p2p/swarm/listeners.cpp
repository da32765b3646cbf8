#include "listeners.h"

#include <formats/multiaddress.h>
#include <p2p/transport/tcpsocket.h>

#include <QNetworkInterface>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace IpfsNode::P2p {

static int bindListener(const Multiaddress::TcpEndpoint &endpoint, QString *error)
{
    const bool v6 = endpoint.host.protocol() == QAbstractSocket::IPv6Protocol;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (v6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_storage address{};
    const socklen_t length = toSocketAddress(endpoint, address);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(fd, 128) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

Listeners::~Listeners()
{
    stop();
    close();
}

QStringList Listeners::listen(const QList<QByteArray> &addresses)
{
    QStringList failures;
    for (const QByteArray &address : addresses) {
        const auto endpoint = Multiaddress::tcpEndpoint(address);
        QString error;
        const int fd = endpoint ? bindListener(*endpoint, &error) : -1;
        if (fd < 0) {
            failures.append(u"swarm: cannot listen on "_s + Multiaddress::toText(address).value_or(u"?"_s)
                            + u": "_s + error);
            continue;
        }
        Multiaddress::TcpEndpoint bound = *endpoint;
        bound.port = localEndpoint(fd).port;
        std::lock_guard lock(m_lock);
        m_listeners.append({fd, Multiaddress::fromEndpoint(bound)});
    }
    return failures;
}

void Listeners::start(std::function<void(int fd)> accepted)
{
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        m_wakePipe[0] = m_wakePipe[1] = -1;
    m_acceptThread = std::thread([this, accepted = std::move(accepted)] { acceptLoop(accepted); });
}

void Listeners::stop()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    if (m_wakePipe[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write(m_wakePipe[1], &byte, 1);
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
}

void Listeners::close()
{
    {
        std::lock_guard lock(m_lock);
        for (const Listener &listener : std::as_const(m_listeners))
            ::close(listener.fd);
        m_listeners.clear();
    }
    for (int &fd : m_wakePipe)
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
}

void Listeners::acceptLoop(const std::function<void(int fd)> &accepted)
{
    for (;;) {
        QList<pollfd> fds;
        {
            std::lock_guard lock(m_lock);
            if (m_stopping)
                return;
            for (const Listener &listener : std::as_const(m_listeners))
                fds.append({listener.fd, POLLIN, 0});
        }
        fds.append({m_wakePipe[0], POLLIN, 0});
        // The stop writes to the wake pipe; only without one is the stop looked for each second.
        if (::poll(fds.data(), nfds_t(fds.size()), m_wakePipe[0] >= 0 ? -1 : 1000) < 0 && errno != EINTR)
            return;
        for (qsizetype i = 0; i + 1 < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            const int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0)
                accepted(fd);
        }
    }
}

QList<QByteArray> Listeners::addresses() const
{
    QList<QByteArray> out;
    std::lock_guard lock(m_lock);
    for (const Listener &listener : m_listeners) {
        const auto endpoint = Multiaddress::tcpEndpoint(listener.address);
        if (!endpoint)
            continue;
        if (!endpoint->host.isEqual(QHostAddress::AnyIPv4) && !endpoint->host.isEqual(QHostAddress::AnyIPv6)) {
            out.append(listener.address);
            continue;
        }
        for (const QHostAddress &host : QNetworkInterface::allAddresses()) {
            if (host.protocol() != endpoint->host.protocol() || host.isLinkLocal() || !host.scopeId().isEmpty())
                continue;
            out.append(Multiaddress::fromEndpoint({host, endpoint->port}));
        }
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool Listeners::listensOver(QAbstractSocket::NetworkLayerProtocol protocol) const
{
    std::lock_guard lock(m_lock);
    return std::any_of(m_listeners.cbegin(), m_listeners.cend(), [protocol](const Listener &listener) {
        const auto bound = Multiaddress::tcpEndpoint(listener.address);
        return bound && bound->host.protocol() == protocol;
    });
}

} // namespace IpfsNode::P2p
