#include "actorqueue.h"

#include <platform/nextemission.h>

#include <QCoroSignal>

#include <algorithm>

namespace Vorlet::Ipfs {

// Fired once, when the turn is handed to it.
class ActorQueue::Waiter final
{
public:
    WakeOnce wake;
};

ActorQueue::Turn &ActorQueue::Turn::operator=(Turn &&other) noexcept
{
    if (this != &other) {
        release();
        m_queue = std::exchange(other.m_queue, nullptr);
    }
    return *this;
}

void ActorQueue::Turn::release()
{
    if (ActorQueue *queue = std::exchange(m_queue, nullptr))
        queue->leave();
}

ActorQueue::~ActorQueue()
{
    m_waiting.clear();
}

QCoro::Task<ActorQueue::Turn> ActorQueue::enter(std::optional<std::chrono::milliseconds> timeout)
{
    if (!m_busy) {
        m_busy = true;
        co_return Turn(this);
    }
    const auto waiter = std::make_shared<Waiter>();
    m_waiting.push_back(waiter);
    if (!timeout) {
        co_await qCoro(&waiter->wake, &WakeOnce::woken);
        co_return Turn(this);
    }
    co_await qCoro(&waiter->wake, &WakeOnce::woken, *timeout);
    // A turn handed over while the time ran out (its wake still on its way) is taken all the
    // same: given up, it would be held by nobody.
    if (waiter->wake.fired())
        co_return Turn(this);
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), waiter), m_waiting.end());
    co_return Turn();
}

void ActorQueue::leave()
{
    if (m_waiting.empty()) {
        m_busy = false;
        return;
    }
    // The turn passes straight to the next operation, which resumes from the event loop once the
    // one ending now has gone on its way.
    const std::shared_ptr<Waiter> next = m_waiting.front();
    m_waiting.pop_front();
    next->wake.fire();
}

} // namespace Vorlet::Ipfs

