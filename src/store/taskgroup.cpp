#include "taskgroup.h"

namespace Vorlet::Store {

TaskGroup::TaskGroup()
    : m_state(std::make_shared<State>())
{
}

TaskGroup::~TaskGroup()
{
    m_state->alive = false;
}

void TaskGroup::add(QCoro::Task<> child)
{
    ++m_state->running;
    run(m_state, std::move(child)); // runs on by itself and reports back through the state
}

QCoro::Task<> TaskGroup::run(std::shared_ptr<State> state, QCoro::Task<> child)
{
    co_await std::move(child);
    --state->running;
    if (!state->alive)
        co_return;
    // Whoever waits goes on now; the waiter list is taken first, as a waiter may add or wait
    // again before this returns.
    std::vector<std::coroutine_handle<>> waiters;
    waiters.swap(state->waiters);
    for (std::coroutine_handle<> waiter : waiters)
        waiter.resume();
}

QCoro::Task<> TaskGroup::waitForAll()
{
    const std::shared_ptr<State> state = m_state;
    while (state->running > 0)
        co_await ChildFinished{state.get()};
}

} // namespace Vorlet::Store
