#pragma once

#include <QCoroTask>

#include <coroutine>
#include <memory>
#include <vector>

namespace Vorlet::Store {

// A group of child tasks on one thread, as a job uses one: add() starts a child at once,
// waitForAll() waits until every child has finished.
class TaskGroup final
{
    Q_DISABLE_COPY_MOVE(TaskGroup)
public:
    TaskGroup();
    ~TaskGroup();

    void add(QCoro::Task<> child);
    QCoro::Task<> waitForAll();
    int running() const { return m_state->running; }

private:
    // Shared with the children, so a child that ends after the group is gone harms nothing.
    struct State
    {
        int running = 0;
        std::vector<std::coroutine_handle<>> waiters;
        bool alive = true;
    };
    struct ChildFinished
    {
        State *state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
        void await_resume() const noexcept {}
    };
    static QCoro::Task<> run(std::shared_ptr<State> state, QCoro::Task<> child);

    std::shared_ptr<State> m_state;
};

} // namespace Vorlet::Store
