#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <utility>

namespace Vorlet::Render {

// Runs `work` on the thread that owns `object` and waits for it; on that thread itself it runs
// at once. Build steps on worker threads change the site and article models only this way, so
// every change of a model (and every write of its record) happens on its own thread, one at a
// time. Nothing runs when the object is gone; the answer is then false.
template<typename Work>
bool runOnOwnerThread(QObject *object, Work &&work)
{
    QPointer<QObject> guard(object);
    if (!guard)
        return false;
    if (guard->thread() == QThread::currentThread()) {
        work();
        return true;
    }
    bool ran = false;
    QMetaObject::invokeMethod(
        guard.data(),
        [&] {
            if (guard) {
                work();
                ran = true;
            }
        },
        Qt::BlockingQueuedConnection);
    return ran;
}

} // namespace Vorlet::Render
