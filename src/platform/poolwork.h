#pragma once

#include "poolhandoff.h"

#include <QFuture>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QRunnable>
#include <QtConcurrent/QtConcurrentRun>

#include <tuple>

// QtConcurrent::run through the hand-off marks of poolhandoff.h.
namespace Vorlet::PoolWork {

#if defined(__SANITIZE_THREAD__)
namespace Detail {

// What QtConcurrent::run does, with the hand-over marked once the job is made: QtConcurrent
// makes its copy of the job after any mark one could make before calling it.
template<typename R, typename Job>
QFuture<R> runMarked(QThreadPool &pool, Job job)
{
    (void)eventsMarked;
    QFutureInterface<R> promise;
    promise.setThreadPool(&pool);
    promise.reportStarted();
    QFuture<R> future = promise.future();
    QRunnable *task = QRunnable::create([promise, job = std::move(job)]() mutable {
        __tsan_acquire(&handedOver);
        // The job lets go of its result before it reports it finished, so that the result is
        // freed by the last of those who wait for it, never here after one of them read it.
        QFutureInterfaceBase finishing(promise);
        {
            QFutureInterface<R> reporting(std::move(promise));
            if (!reporting.isCanceled()) {
                auto running = std::move(job);
                if constexpr (std::is_void_v<R>)
                    running();
                else
                    reporting.reportResult(running());
            }
        }
        __tsan_release(&handedBack);
        finishing.reportFinished();
    });
    // A thread that waits for the future before a worker took the job runs it itself.
    promise.setRunnable(task);
    __tsan_release(&handedOver);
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

// Waits for a job's future and marks the wait.
template<typename T>
void waitFor(QFuture<T> future)
{
    future.waitForFinished();
    joined();
}

// Waits for a job's future and gives its result.
template<typename T>
T resultOf(QFuture<T> future)
{
    waitFor(future);
    return future.result();
}

// A QFutureWatcher for a job of the pool. Destroying a watcher can free the result of a job
// that has ended, with no event or wait in between; this marks it.
template<typename T>
class Watcher final : public QFutureWatcher<T>
{
public:
    using QFutureWatcher<T>::QFutureWatcher;
    ~Watcher() override { joined(); }
};

} // namespace Vorlet::PoolWork
