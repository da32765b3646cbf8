#include "actorqueue.h"

#include <QCoroSignal>

#include <algorithm>

namespace Vorlet::Ipfs {

class ActorQueue::Waiter final : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void granted();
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
        co_await qCoro(waiter.get(), &Waiter::granted);
        co_return Turn(this);
    }
    const auto granted = co_await qCoro(waiter.get(), &Waiter::granted, *timeout);
    if (granted)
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
    // The turn passes straight to the next operation, which resumes right here.
    const std::shared_ptr<Waiter> next = m_waiting.front();
    m_waiting.pop_front();
    Q_EMIT next->granted();
}

} // namespace Vorlet::Ipfs

#include "actorqueue.moc"
