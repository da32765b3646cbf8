#pragma once

#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <QCoreApplication>
#include <QEvent>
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
// for a race. In such a build these functions mark the same hand-offs for it: what the
// submitting thread did happens before the job; what the job did, before whoever waits for it;
// and an event a thread receives (a future watcher's report, posted work) comes after the jobs
// that had ended and the work that had been posted by then. In any other build they are plain
// QThreadPool::start, QtConcurrent::run and QMetaObject::invokeMethod, and the marks are empty.
namespace Vorlet::PoolWork {

namespace Detail {

#if defined(__SANITIZE_THREAD__)
// What a submitter releases once the job it hands over is made, and every job acquires first.
inline char handedOver;
// What a job releases once it has ended, its result stored, and a post() once its work is
// made; what every waiter acquires, and every thread before each event it receives.
inline char handedBack;

// Work that post() hands to the thread of its receiver.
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
};

// Qt's arguments: the receiver, the event, and where the result of a handled event goes.
inline bool beforeEachEvent(void **arguments)
{
    __tsan_acquire(&handedBack);
    auto *event = static_cast<QEvent *>(arguments[1]);
    if (event->type() != PostedWork::kind())
        return false; // the event goes on as always
    static_cast<PostedWork *>(event)->work();
    *static_cast<bool *>(arguments[2]) = true;
    return true;
}

// Qt calls this for every event any thread receives, before its receiver sees it.
inline const bool eventsMarked =
    QInternal::registerCallback(QInternal::EventNotifyCallback, &beforeEachEvent);

// The job as the pool runs it. The mark of the hand-over is made only once this is made,
// since making it writes the job's copy that the worker reads.
template<typename Job>
std::function<void()> marked(Job &&job)
{
    (void)eventsMarked;
    return [job = std::forward<Job>(job)]() mutable {
        __tsan_acquire(&handedOver);
        {
            auto running = std::move(job);
            std::invoke(running);
        }
        __tsan_release(&handedBack);
    };
}
#endif

} // namespace Detail

// Marks that this thread waited for pool work to end, for a wait Qt makes without an event
// (QFuture::waitForFinished(), result()). waitFor() and resultOf() do it themselves.
inline void joined()
{
#if defined(__SANITIZE_THREAD__)
    (void)Detail::eventsMarked;
    __tsan_acquire(&Detail::handedBack);
#endif
}

// QThreadPool::start(job): runs the job on a thread of the pool, with nothing to wait for.
template<typename Job>
void start(QThreadPool &pool, Job &&job)
{
#if defined(__SANITIZE_THREAD__)
    std::function<void()> marked = Detail::marked(std::forward<Job>(job));
    __tsan_release(&Detail::handedOver);
    pool.start(std::move(marked));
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
    __tsan_release(&Detail::handedBack);
    QCoreApplication::postEvent(context, event);
#else
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
#endif
}

} // namespace Vorlet::PoolWork
