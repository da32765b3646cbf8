#include "connectiontable.h"

#include "connection.h"

#include <cerrno>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <tuple>

namespace Vorlet::Http {

using Clock = Connection::Clock;

ConnectionTable::ConnectionTable(const ServerLimits &limits) : m_limits(limits)
{
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event wake{};
    wake.events = EPOLLIN; // level-triggered: once written it wakes every worker
    wake.data.ptr = &m_wakeTag;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &wake);
}

ConnectionTable::~ConnectionTable()
{
    closeAll();
    if (const int fd = m_listening.exchange(-1); fd >= 0)
        ::close(fd);
    ::close(m_wake);
    ::close(m_epoll);
}

bool ConnectionTable::wait(void *&woken)
{
    epoll_event event{};
    const int ready = ::epoll_wait(m_epoll, &event, 1, -1);
    if (ready < 0 && errno != EINTR)
        return false;
    woken = ready > 0 ? event.data.ptr : nullptr;
    return true;
}

void ConnectionTable::watch(int fd, void *tag)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = tag;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
}

void ConnectionTable::setListening(int fd)
{
    if (const int old = m_listening.exchange(fd); old >= 0)
        ::close(old);
}

void ConnectionTable::armListening(int fd, int op)
{
    epoll_event event{};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.ptr = &m_listenTag;
    ::epoll_ctl(m_epoll, op, fd, &event);
}

Connection *ConnectionTable::open(int fd, std::string client)
{
    std::lock_guard lock(m_mutex);
    // Connections being closed already make room: they are freed once a worker sees them.
    const bool clientFull = m_perClient[client] >= m_limits.maxConnectionsPerClient;
    const bool full = int(m_connections.size()) - m_closing >= m_limits.maxConnections;
    if ((clientFull && !evict(&client)) || (!clientFull && full && !evict(nullptr))) {
        if (m_perClient[client] == 0)
            m_perClient.erase(client);
        return nullptr;
    }
    auto *connection = new Connection(fd, std::move(client));
    m_connections.insert(connection);
    ++m_perClient[connection->client];
    return connection;
}

bool ConnectionTable::add(Connection &connection)
{
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.ptr = &connection;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, connection.fd, &event) == 0)
        return true;
    close(&connection); // no worker will see it, whether or not it was expired meanwhile
    return false;
}

void ConnectionTable::rearm(Connection &connection, std::uint32_t events)
{
    if (m_stopping) {
        close(&connection);
        return;
    }
    connection.waitingSince = Clock::now().time_since_epoch().count();
    connection.state = Connection::Waiting;
    epoll_event event{};
    // A client that closed its side may still read a body being sent: only its reading counts then.
    event.events = events | (events & EPOLLIN ? std::uint32_t(EPOLLRDHUP) : 0u) | EPOLLONESHOT;
    event.data.ptr = &connection;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_MOD, connection.fd, &event) != 0) {
        int waiting = Connection::Waiting;
        if (connection.state.compare_exchange_strong(waiting, Connection::Busy))
            close(&connection);
    }
}

void ConnectionTable::close(Connection *connection)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_connections.erase(connection) > 0) {
            if (connection->state == Connection::Expired)
                --m_closing;
            if (const auto it = m_perClient.find(connection->client); it != m_perClient.end() && --it->second <= 0)
                m_perClient.erase(it);
        }
    }
    ::close(connection->fd);
    delete connection;
}

void ConnectionTable::abortAll()
{
    std::lock_guard lock(m_mutex);
    for (Connection *connection : m_connections)
        ::shutdown(connection->fd, SHUT_RDWR); // its worker fails at once and frees it
}

void ConnectionTable::closeAll()
{
    std::lock_guard lock(m_mutex);
    for (Connection *connection : m_connections) {
        ::close(connection->fd);
        delete connection;
    }
    m_connections.clear();
}

void ConnectionTable::stop()
{
    m_stopping = true;
    const std::uint64_t one = 1;
    if (m_wake >= 0)
        (void)::write(m_wake, &one, sizeof one);
    if (const int fd = m_listening.exchange(-1); fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

bool ConnectionTable::expire(Connection &connection)
{
    int waiting = Connection::Waiting;
    if (!connection.state.compare_exchange_strong(waiting, Connection::Expired))
        return false;
    ++m_closing;
    return true;
}

bool ConnectionTable::evict(const std::string *client)
{
    // Lingering connections are closing anyway; then the client with the most connections
    // gives up the one it left waiting longest.
    Connection *victim = nullptr;
    auto rank = [this](const Connection *c) {
        return std::make_tuple(c->phase == Connection::Lingering, m_perClient[c->client], -c->waitingSince.load());
    };
    // A request parked on a wait is given up as well: it holds a place for its client.
    for (Connection *connection : m_connections) {
        const int state = connection->state;
        if ((state != Connection::Waiting && state != Connection::Parked) || (client && connection->client != *client))
            continue;
        if (!victim || rank(connection) > rank(victim))
            victim = connection;
    }
    if (!victim)
        return false;
    int waiting = victim->state;
    if ((waiting != Connection::Waiting && waiting != Connection::Parked)
        || !victim->state.compare_exchange_strong(waiting, Connection::Expired))
        return false;
    ++m_closing;
    // The closed socket wakes a worker, which frees the connection.
    ::shutdown(victim->fd, SHUT_RDWR);
    return true;
}

} // namespace Vorlet::Http
