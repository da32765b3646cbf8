#include "resumequeue.h"

#include "connection.h"
#include "connectiontable.h"
#include "parkedwait.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace Vorlet::Http {

using Clock = Connection::Clock;

ResumeQueue::ResumeQueue(ConnectionTable &table) : m_table(table)
{
    // One count per resumed connection: each wakes one worker, which takes one.
    m_event = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC | EFD_SEMAPHORE);
    m_table.watch(m_event, &m_tag);
    m_line->queue = this;
}

ResumeQueue::~ResumeQueue()
{
    detach();
    ::close(m_event);
}

void ResumeQueue::park(Connection &connection, std::shared_ptr<ParkedWait> wait)
{
    connection.parked = wait;
    connection.setDeadline(Clock::time_point::max()); // the sweep leaves it to its wait
    connection.waitingSince = Clock::now().time_since_epoch().count();
    connection.state = Connection::Parked;
    // Last: the wait may end, and another worker take the connection, before start() returns.
    wait->start([line = m_line, at = &connection] {
        std::lock_guard lock(line->lock);
        if (line->queue)
            line->queue->resume(at);
    });
}

void ResumeQueue::resume(Connection *connection)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_table.stopping())
            return; // freed with the others once the workers are done
        m_resumed.push_back(connection);
    }
    const std::uint64_t one = 1;
    (void)::write(m_event, &one, sizeof one);
}

Connection *ResumeQueue::take()
{
    std::uint64_t count = 0;
    if (::read(m_event, &count, sizeof count) != sizeof count)
        return nullptr; // another worker took it
    Connection *connection = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_resumed.empty())
            return nullptr;
        connection = m_resumed.front();
        m_resumed.pop_front();
    }
    int parked = Connection::Parked;
    if (!connection->state.compare_exchange_strong(parked, Connection::Busy)) {
        m_table.close(connection); // another connection took its place meanwhile
        return nullptr;
    }
    return connection;
}

void ResumeQueue::detach()
{
    std::lock_guard lock(m_line->lock);
    m_line->queue = nullptr;
}

void ResumeQueue::clear()
{
    std::lock_guard lock(m_mutex);
    m_resumed.clear();
}

} // namespace Vorlet::Http
