#pragma once

#include <QCoroTask>

#include <coroutine>
#include <deque>
#include <memory>

namespace Vorlet::Store {

// The places the children of one job run may take at once: the run waits for a free place
// before it starts the next site. Each run has its own, so a place that is never given back
// holds up that run only, never the following ones.
class JobSlots final
{
    Q_DISABLE_COPY_MOVE(JobSlots)
public:
    explicit JobSlots(int places);
    ~JobSlots();

    // Takes a place, waiting until one is free (first come, first served).
    QCoro::Task<> take();
    void giveBack();
    int free() const { return m_state->free; }

private:
    struct State
    {
        int free = 0;
        std::deque<std::coroutine_handle<>> waiters;
    };
    struct PlaceFree
    {
        State *state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };

    std::shared_ptr<State> m_state;
};

} // namespace Vorlet::Store
