#pragma once

#include <QCoroTask>
#include <QObject>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

namespace Vorlet::Ipfs {

// Serialises the operations of one actor living on one thread: an operation takes its turn,
// runs, and gives the turn back; the others wait in arrival order without blocking the thread.
// An operation that waits on something slow and stateless (a network reply) gives its turn back
// before it waits, so that the queue moves on meanwhile.
class ActorQueue final
{
    Q_DISABLE_COPY_MOVE(ActorQueue)
public:
    // Held while an operation runs; moving it hands the turn on, destroying it ends the turn.
    class Turn final
    {
    public:
        Turn() = default;
        Turn(Turn &&other) noexcept : m_queue(std::exchange(other.m_queue, nullptr)) {}
        Turn &operator=(Turn &&other) noexcept;
        ~Turn() { release(); }
        void release();
        [[nodiscard]] bool holds() const { return m_queue != nullptr; }

    private:
        friend class ActorQueue;
        explicit Turn(ActorQueue *queue) : m_queue(queue) {}
        ActorQueue *m_queue = nullptr;
    };

    ActorQueue() = default;
    ~ActorQueue();

    // Waits for the turn; with a timeout, gives up when it runs out (the Turn then holds nothing).
    [[nodiscard]] QCoro::Task<Turn> enter(std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    [[nodiscard]] bool busy() const { return m_busy; }

private:
    class Waiter;
    void leave();

    bool m_busy = false;
    std::deque<std::shared_ptr<Waiter>> m_waiting;
};

} // namespace Vorlet::Ipfs
