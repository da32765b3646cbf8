#pragma once

#include <platform/poolhandoff.h>

#include <QObject>
#include <QPointer>
#include <QThread>

#include <utility>

namespace Vorlet::Render {

// Runs `work` on the thread that owns `object` without waiting for it (at once on that thread
// itself). Work posted from one thread runs in the order it was posted; nothing runs when the
// object is gone by then. `work` is kept by value, so it must own what it uses.
template<typename Work>
void postToOwnerThread(QObject *object, Work work)
{
    QPointer<QObject> guard(object);
    if (!guard)
        return;
    if (guard->thread() == QThread::currentThread()) {
        work();
        return;
    }
    PoolWork::post(guard.data(), [guard, work = std::move(work)]() mutable {
        if (guard)
            work();
    });
}

} // namespace Vorlet::Render
