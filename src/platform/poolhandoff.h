#pragma once

#include <QObject>
#include <QRunnable>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <QCoreApplication>
#include <QEvent>
#include <QFutureInterface>
#include <QtCore/qnamespace.h>
#include <sanitizer/tsan_interface.h>
#else
#include <QMetaObject>
#endif

// Every job our code gives to a thread pool, and all work a thread posts to another, goes
// through here or poolwork.h (QtConcurrent::run and waits).
//
// The pool hands a job to its worker, a finished job's result back, and a posted event to its
// thread, under locks inside Qt. A ThreadSanitizer build cannot see those (Debian's Qt is not
// built with it), so it would take every job's captures, every result and every posted call
// for a race. In such a build these functions mark the same hand-offs for it, each with marks
// of its own: what the submitting thread did happens before that job; what the job did, before
// whoever waits for that job (its future, its watcher's report, or its pool's end); and posted
// work, after what its poster did. Nothing else is ordered by them, so a race between a job
// and a thread that never waited for it is still reported. In any other build they are plain
// QThreadPool::start, QtConcurrent::run and QMetaObject::invokeMethod, and the marks are empty.
namespace Vorlet::PoolWork {

namespace Detail {

#if defined(__SANITIZE_THREAD__)
// Where a job's end is marked for those who wait for its future: the future's own state.
inline const void *endOf(const QFutureInterfaceBase &future)
{
    return &future.mutex();
}

// A watcher of one job's future; its report comes after that job's end.
class MarkedWatcher
{
public:
    virtual ~MarkedWatcher() = default;
    virtual const void *watchedEnd() const = 0;
};

// Work that post() hands to the thread of its receiver, with the mark of what came before.
class PostedWork final : public QEvent
{
public:
    static QEvent::Type kind()
    {
        static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
        return type;
    }
    explicit PostedWork(std::function<void()> work) : QEvent(kind()), work(std::move(work)) {}

    const std::function<void()> work;
    char posted = 0;
};

// Qt's arguments: the receiver, the event, and where the result of a handled event goes.
inline bool beforeEachEvent(void **arguments)
{
    auto *event = static_cast<QEvent *>(arguments[1]);
    if (event->type() == PostedWork::kind()) {
        auto *posted = static_cast<PostedWork *>(event);
        __tsan_acquire(&posted->posted);
        posted->work();
        *static_cast<bool *>(arguments[2]) = true;
        return true;
    }
    // A watcher's report of its job.
    if (const auto *watcher = dynamic_cast<const MarkedWatcher *>(static_cast<QObject *>(arguments[0])))
        __tsan_acquire(const_cast<void *>(watcher->watchedEnd()));
    return false; // the event goes on as always
}

// Qt calls this for every event any thread receives, before its receiver sees it.
inline const bool eventsMarked =
    QInternal::registerCallback(QInternal::EventNotifyCallback, &beforeEachEvent);

// A job as the pool runs it, with the mark of its hand-over in itself: the job finds the mark
// by where it runs, without reading anything its submitter wrote. Its submitter marks it once
// the job is made, since making it writes what the worker reads; what the job did is marked
// on its pool once it ended.
template<typename Job>
class MarkedJob final : public QRunnable
{
public:
    MarkedJob(Job &&job, QThreadPool &pool) : m_job(std::forward<Job>(job)), m_pool(&pool) {}
    void handOver() { __tsan_release(&m_handedOver); }
    void run() override
    {
        __tsan_acquire(&m_handedOver);
        {
            auto running = std::move(m_job);
            std::invoke(running);
        }
        __tsan_release(m_pool);
    }

private:
    std::decay_t<Job> m_job;
    QThreadPool *const m_pool;
    char m_handedOver = 0;
};
#endif

} // namespace Detail

// Marks that this thread waited for every job started on `pool` to end (QThreadPool's
// waitForDone(), clear() and the like), for start() jobs, which have no future.
inline void joined(QThreadPool &pool)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(&pool);
#else
    Q_UNUSED(pool);
#endif
}

// QThreadPool::start(job): runs the job on a thread of the pool, with nothing to wait for.
template<typename Job>
void start(QThreadPool &pool, Job &&job)
{
#if defined(__SANITIZE_THREAD__)
    (void)Detail::eventsMarked;
    auto *marked = new Detail::MarkedJob<Job>(std::forward<Job>(job), pool);
    marked->handOver();
    pool.start(marked);
#else
    pool.start(std::forward<Job>(job));
#endif
}

// QMetaObject::invokeMethod(context, work, Qt::QueuedConnection): runs the work later on the
// thread of `context`, in the order posted, and not at all once `context` is gone.
template<typename Work>
void post(QObject *context, Work work)
{
#if defined(__SANITIZE_THREAD__)
    (void)Detail::eventsMarked;
    auto *event = new Detail::PostedWork(std::function<void()>(std::move(work)));
    __tsan_release(&event->posted);
    QCoreApplication::postEvent(context, event);
#else
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
#endif
}

} // namespace Vorlet::PoolWork
