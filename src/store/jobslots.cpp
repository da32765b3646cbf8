/*
 * Hands out a fixed number of places to coroutines; a returned place goes straight to the oldest
 * waiter, so `free` rises only when nobody waits.
 */
#include "jobslots.h"

namespace Vorlet::Store {

JobSlots::JobSlots(int places)
    : m_state(std::make_shared<State>())
{
    m_state->free = places;
}

JobSlots::~JobSlots() = default;

QCoro::Task<> JobSlots::take()
{
    // Held by the coroutine's frame, so the queue outlives a JobSlots destroyed during the wait.
    const std::shared_ptr<State> state = m_state;
    if (state->free > 0 && state->waiters.empty()) {
        --state->free;
        co_return;
    }
    // giveBack() hands its place straight to the first waiter.
    co_await PlaceFree{state.get()};
}

void JobSlots::giveBack()
{
    if (m_state->waiters.empty()) {
        ++m_state->free;
        return;
    }
    const std::coroutine_handle<> waiter = m_state->waiters.front();
    // Removed before resuming, because the resumed coroutine may call take() or giveBack() at
    // once.
    m_state->waiters.pop_front();
    waiter.resume();
}

} // namespace Vorlet::Store
