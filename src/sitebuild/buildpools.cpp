#include "buildpools.h"

#include <QList>
#include <QThreadPool>

#include <mutex>

namespace Vorlet::Render::BuildPools {

static std::mutex poolsMutex;

static QList<QThreadPool *> &pools()
{
    static QList<QThreadPool *> tracked;
    return tracked;
}

void track(QThreadPool &pool)
{
    const std::lock_guard lock(poolsMutex);
    pools().append(&pool);
}

void finishAll()
{
    QList<QThreadPool *> all;
    {
        const std::lock_guard lock(poolsMutex);
        all = pools();
    }
    all.append(QThreadPool::globalInstance());
    // A render's last act hands its lists to the shared pool to be freed; a build's jobs start
    // page jobs: each round waits for what the one before started, until all are idle.
    for (;;) {
        for (QThreadPool *pool : std::as_const(all))
            pool->waitForDone();
        bool idle = true;
        for (const QThreadPool *pool : std::as_const(all))
            idle = idle && pool->activeThreadCount() == 0;
        if (idle)
            return;
    }
}

} // namespace Vorlet::Render::BuildPools
