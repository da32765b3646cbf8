#include "loadproblems.h"

#include <QMutex>

namespace Vorlet::LoadProblems {

// Bounded: a library in ruins still makes one short alert.
static constexpr qsizetype maxKept = 100;

static QMutex &lock()
{
    static QMutex mutex;
    return mutex;
}

static QStringList &noted()
{
    static QStringList list;
    return list;
}

void report(const QString &what)
{
    const QMutexLocker locker(&lock());
    if (noted().size() < maxKept)
        noted().append(what);
}

QStringList take()
{
    const QMutexLocker locker(&lock());
    return std::exchange(noted(), QStringList());
}

} // namespace Vorlet::LoadProblems
