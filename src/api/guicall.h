#pragma once

#include "tr.h"

#include <platform/result.h>

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <shared_mutex>

namespace Vorlet::Api {

// The result of work queued for the GUI thread, waited for at most `timeout`, and no longer once
// `closed` is set: the GUI thread may never come back to work it started before the end.
template<typename T>
Result<T> awaitGui(bool posted, std::future<Result<T>> &future, std::chrono::milliseconds timeout,
                   const std::atomic<bool> *closed)
{
    if (!posted)
        return fail(ErrorCode::Cancelled, Tr::tr("The application is closing."));
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (closed && *closed)
            return fail(ErrorCode::Cancelled, Tr::tr("The application is closing."));
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
            return fail(ErrorCode::Timeout, Tr::tr("The work did not finish in time."));
        const auto step = std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(50));
        if (future.wait_for(step) == std::future_status::ready)
            break;
    }
    try {
        return future.get();
    } catch (const std::future_error &) { // the application went away before the work ended
        return fail(ErrorCode::Cancelled, Tr::tr("The application is closing."));
    }
}

// Runs `work` on the thread of `context` (the GUI thread) and waits for its result from a server
// thread, at most `timeout` and not once `closed` is set. The work goes on when the wait gives up; its result is then dropped.
// Never call it on the context's own thread.
// `heldUntilPosted`, when given, guards `context` and is released once the work is queued.
template<typename T>
Result<T> callOnGui(QObject *context, std::function<QCoro::Task<Result<T>>()> work, std::chrono::milliseconds timeout,
                    std::shared_lock<std::shared_mutex> *heldUntilPosted = nullptr,
                    const std::atomic<bool> *closed = nullptr)
{
    auto promise = std::make_shared<std::promise<Result<T>>>();
    std::future<Result<T>> future = promise->get_future();
    const bool posted = QMetaObject::invokeMethod(
        context,
        [promise, work = std::move(work), context]() mutable {
            QCoro::connect(work(), context, [promise](const Result<T> &result) { promise->set_value(result); });
        },
        Qt::QueuedConnection);
    if (heldUntilPosted)
        heldUntilPosted->unlock();
    return awaitGui(posted, future, timeout, closed);
}

// The same for work that does not wait on anything.
template<typename T>
Result<T> readOnGui(QObject *context, std::function<Result<T>()> read, std::chrono::milliseconds timeout,
                    std::shared_lock<std::shared_mutex> *heldUntilPosted = nullptr,
                    const std::atomic<bool> *closed = nullptr)
{
    auto promise = std::make_shared<std::promise<Result<T>>>();
    std::future<Result<T>> future = promise->get_future();
    const bool posted = QMetaObject::invokeMethod(
        context, [promise, read = std::move(read)] { promise->set_value(read()); }, Qt::QueuedConnection);
    if (heldUntilPosted)
        heldUntilPosted->unlock();
    return awaitGui(posted, future, timeout, closed);
}

} // namespace Vorlet::Api
