/*
 * Passes each line to the sink if one is set, otherwise to debugPrint(), with a mutex guarding the
 * sink.
 */
#include "debugline.h"

#include <platform/debugprint.h>

#include <QMutex>

namespace Vorlet::Publish {

static QMutex s_sinkMutex;
static std::function<void(const QString &)> s_sink;

void printDebugLine(const QString &text)
{
    {
        const QMutexLocker lock(&s_sinkMutex);
        if (s_sink) {
            // Runs under the lock, so a sink must not call printDebugLine() or setDebugLineSink():
            // the mutex is not recursive.
            s_sink(text);
            return;
        }
    }
    debugPrint(text);
}

void setDebugLineSink(std::function<void(const QString &)> sink)
{
    const QMutexLocker lock(&s_sinkMutex);
    s_sink = std::move(sink);
}

} // namespace Vorlet::Publish
