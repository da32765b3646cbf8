#include "recordwrites.h"

#include <platform/poolwork.h>

#include <QCoroFuture>
#include <QCoroTimer>
#include <QThreadPool>

namespace Vorlet::Render {

// The threads mostly sleep until the disk has the data, so there are many more of them than
// processors: concurrent flushes share the file system's commits.
static QThreadPool &writePool()
{
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(32);
        return threads;
    }();
    return *pool;
}

RecordWrites::~RecordWrites()
{
    for (std::pair<QString, QFuture<Result<>>> &write : m_writes)
        PoolWork::waitFor(write.second);
}

void RecordWrites::start(QString name, std::function<Result<>()> write)
{
    m_writes.append({std::move(name), PoolWork::runIn(writePool(), std::move(write))});
}

std::shared_ptr<void> RecordWrites::expect()
{
    m_expected->fetch_add(1);
    return std::shared_ptr<void>(nullptr, [expected = m_expected](void *) { expected->fetch_sub(1); });
}

QCoro::Task<QList<RecordWrites::Failure>> RecordWrites::finish()
{
    QList<Failure> failures;
    while (!m_writes.isEmpty() || m_expected->load() > 0) {
        if (m_writes.isEmpty()) {
            // A write handed over by an event that this thread has not seen yet.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            continue;
        }
        const std::pair<QString, QFuture<Result<>>> next = m_writes.takeFirst();
        QFuture<Result<>> write = next.second;
        const Result<> written = co_await write;
        if (!written)
            failures.append({next.first, written.error()});
    }
    co_return failures;
}

} // namespace Vorlet::Render
