#pragma once

#include <platform/result.h>

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace Vorlet::Render {

// Article record writes that builds hand off instead of waiting for them. A record write ends
// with a flush to the disk, which takes the disk's time rather than a processor's: the writes
// run on threads of their own, many at once (the file system then commits them together), and
// the builds go on meanwhile. Used on one thread; whoever starts writes waits for them.
class RecordWrites final
{
    Q_DISABLE_COPY_MOVE(RecordWrites)
public:
    struct Failure
    {
        QString name; // what the write was started for
        Error error;
    };

    RecordWrites() = default;
    ~RecordWrites();

    void start(QString name, std::function<Result<>()> write);
    // Marks a write another thread is about to hand over (through an event to this thread): while
    // the answer lives, finish() waits for that write too. Safe on any thread.
    [[nodiscard]] std::shared_ptr<void> expect();
    // Waits for every write started so far and every one expected; the failed ones in start
    // order.
    [[nodiscard]] QCoro::Task<QList<Failure>> finish();

private:
    QList<std::pair<QString, QFuture<Result<>>>> m_writes;
    std::shared_ptr<std::atomic<int>> m_expected = std::make_shared<std::atomic<int>>(0);
};

} // namespace Vorlet::Render
