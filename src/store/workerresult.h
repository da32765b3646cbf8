#pragma once

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <optional>

namespace Vorlet::Store {

// Awaits the result of work started on a worker thread, going on in `context`'s thread (made
// as a named local: `WorkerResult wait(future, this); value = co_await wait;`). The
// continuation is attached to the future itself, so a result that is ready before the wait
// begins is never missed (a watcher made after the fact can miss it). When `context` goes away
// first, the waiting coroutine is not resumed.
template<typename T>
class WorkerResult final
{
public:
    WorkerResult(QFuture<T> future, QObject *context)
        : m_future(std::move(future))
        , m_context(context)
    {
    }

    bool await_ready() const noexcept { return m_future.isFinished(); }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        // The continuation may run at once, inside then(), when the work ends meanwhile: it
        // only keeps the value and resumes the waiter from the event loop.
        m_future.then(m_context.data(), [this, waiter](T value) {
            m_value = std::move(value);
            QMetaObject::invokeMethod(m_context.data(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        });
    }
    T await_resume() { return m_value ? std::move(*m_value) : m_future.result(); }

private:
    QFuture<T> m_future;
    QPointer<QObject> m_context;
    std::optional<T> m_value;
};

} // namespace Vorlet::Store
