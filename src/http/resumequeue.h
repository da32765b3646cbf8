#pragma once

#include <deque>
#include <memory>
#include <mutex>

namespace Vorlet::Http {

class ConnectionTable;
class ParkedWait;
struct Connection;

// The requests parked on a wait, which hold no worker meanwhile: once its wait ends a request
// is queued here and one worker is woken to answer it again.
class ResumeQueue final
{
public:
    explicit ResumeQueue(ConnectionTable &table);
    ~ResumeQueue();
    ResumeQueue(const ResumeQueue &) = delete;
    ResumeQueue &operator=(const ResumeQueue &) = delete;

    // Whether an event of the connection table's set is this queue's.
    bool isResume(const void *woken) const { return woken == &m_tag; }
    // Parks the request at the start of the connection's input on `wait`.
    void park(Connection &connection, std::shared_ptr<ParkedWait> wait);
    // A parked connection whose wait has ended, now the caller's, if one is queued for the
    // worker woken.
    Connection *take();
    // No wait that ends from now on reaches a connection.
    void detach();
    // Forgets the queued connections, which the table frees.
    void clear();

private:
    // From any thread: the parked connection's wait has ended.
    void resume(Connection *connection);

    ConnectionTable &m_table;
    std::mutex m_mutex;
    // Parked connections whose waits have ended, each counted once in the m_event count.
    std::deque<Connection *> m_resumed;
    int m_event = -1;
    char m_tag = 0;
    // What the waits of parked connections call back through; cleared before the
    // connections are freed, so that a wait that ends later touches nothing.
    struct Line
    {
        std::mutex lock;
        ResumeQueue *queue = nullptr;
    };
    std::shared_ptr<Line> m_line = std::make_shared<Line>();
};

} // namespace Vorlet::Http
