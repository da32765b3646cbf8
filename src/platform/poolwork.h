#pragma once

#include "poolhandoff.h"

#include <QFuture>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QRunnable>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <tuple>

// QtConcurrent::run through the hand-off marks of poolhandoff.h.
namespace Vorlet::PoolWork {

#if defined(__SANITIZE_THREAD__)
namespace Detail {

// What QtConcurrent::run does, with the hand-over marked once the job is made: QtConcurrent
// makes its copy of the job after any mark one could make before calling it. The mark lies in
// the task itself, which the worker finds without reading anything the submitter wrote; the
// job's end is marked on its future.
template<typename R, typename Job>
class MarkedTask final : public QRunnable
{
public:
    MarkedTask(QFutureInterface<R> promise, Job job) : m_promise(std::move(promise)), m_job(std::move(job)) {}
    void handOver() { __tsan_release(&m_handedOver); }
    void run() override
    {
        __tsan_acquire(&m_handedOver);
        const void *end = endOf(m_promise);
        // The job lets go of its result before it reports it finished, so that the result is
        // freed by the last of those who wait for it, never here after one of them read it.
        QFutureInterfaceBase finishing(m_promise);
        {
            QFutureInterface<R> reporting(std::move(m_promise));
            if (!reporting.isCanceled()) {
                auto running = std::move(m_job);
                if constexpr (std::is_void_v<R>)
                    running();
                else
                    reporting.reportResult(running());
            }
        }
        __tsan_release(const_cast<void *>(end));
        finishing.reportFinished();
    }

private:
    QFutureInterface<R> m_promise;
    Job m_job;
    char m_handedOver = 0;
};

template<typename R, typename Job>
QFuture<R> runMarked(QThreadPool &pool, Job job)
{
    (void)eventsMarked;
    QFutureInterface<R> promise;
    promise.setThreadPool(&pool);
    promise.reportStarted();
    QFuture<R> future = promise.future();
    auto *task = new MarkedTask<R, Job>(promise, std::move(job));
    // A thread that waits for the future before a worker took the job runs it itself.
    promise.setRunnable(task);
    task->handOver();
    pool.start(task);
    return future;
}

template<typename Function, typename... Args>
auto bound(Function &&function, Args &&...args)
{
    return [function = std::forward<Function>(function),
            arguments = std::tuple<std::decay_t<Args>...>(std::forward<Args>(args)...)]() mutable {
        return std::apply(std::move(function), std::move(arguments));
    };
}

} // namespace Detail
#endif

// QtConcurrent::run(pool, function, args...): the function and its arguments are copied or
// moved here, and called on a thread of the pool.
template<typename Function, typename... Args>
auto runIn(QThreadPool &pool, Function &&function, Args &&...args)
{
#if defined(__SANITIZE_THREAD__)
    auto job = Detail::bound(std::forward<Function>(function), std::forward<Args>(args)...);
    return Detail::runMarked<std::invoke_result_t<decltype(job) &>>(pool, std::move(job));
#else
    return QtConcurrent::run(&pool, std::forward<Function>(function), std::forward<Args>(args)...);
#endif
}

// The same on the shared pool, QThreadPool::globalInstance().
template<typename Function, typename... Args>
auto run(Function &&function, Args &&...args)
{
    return runIn(*QThreadPool::globalInstance(), std::forward<Function>(function), std::forward<Args>(args)...);
}

// Marks that this thread waited for the job of `future` to end, for a wait Qt makes without an
// event (QFuture::waitForFinished(), result()). waitFor() and resultOf() do it themselves.
template<typename T>
void joined(const QFuture<T> &future)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void *>(Detail::endOf(QFutureInterfaceBase::get(future))));
#else
    Q_UNUSED(future);
#endif
}

// Waits for a job's future and marks the wait.
template<typename T>
void waitFor(QFuture<T> future)
{
    future.waitForFinished();
    joined(future);
}

// Waits for a job's future and gives its result.
template<typename T>
T resultOf(QFuture<T> future)
{
    waitFor(future);
    return future.result();
}

// A QFutureWatcher for a job of the pool: its reports come after the job's end. Destroying a
// watcher can free the result of a job that has ended, with no event or wait in between; this
// marks it too.
template<typename T>
class Watcher final : public QFutureWatcher<T>
#if defined(__SANITIZE_THREAD__)
    , public Detail::MarkedWatcher
#endif
{
public:
    using QFutureWatcher<T>::QFutureWatcher;
    ~Watcher() override { joined(this->future()); }

#if defined(__SANITIZE_THREAD__)
    const void *watchedEnd() const override { return Detail::endOf(QFutureInterfaceBase::get(this->future())); }
#endif
};

} // namespace Vorlet::PoolWork
