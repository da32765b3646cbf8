#pragma once

#include <platform/poolwork.h>

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <coroutine>

namespace Vorlet::Store {

// Awaits the result of work started on a worker thread, going on in the waiting coroutine's
// thread (made as a named local: `WorkerResult wait(future); value = co_await wait;`). The
// waiter is always resumed, also when the object that started the work has gone meanwhile:
// callers check their own guard after the wait.
//
// The wait is a watcher in the waiting thread: the worker only posts it an event, under the
// future's own lock, and reads nothing of the waiting side, so an object destroyed just as the
// work ends is never touched from the worker (a continuation with a context object reads that
// object on the worker thread). A watcher set on a future that has finished already still
// reports it.
template<typename T>
class WorkerResult final
{
public:
    explicit WorkerResult(QFuture<T> future)
        : m_future(std::move(future))
    {
    }

    bool await_ready() const noexcept { return m_future.isFinished(); }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        auto *watcher = new QFutureWatcher<T>;
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, waiter] {
            watcher->deleteLater();
            waiter.resume();
        });
        watcher->setFuture(m_future);
    }
    T await_resume() { return PoolWork::resultOf(m_future); }

private:
    QFuture<T> m_future;
};

} // namespace Vorlet::Store
