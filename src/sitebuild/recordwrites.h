#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace Vorlet::Render {

// Article record writes that builds hand off instead of waiting for them, put on the disk
// together. Each write is encoded on a worker and compared with the file: a record whose bytes
// are there already is not touched. A changed one goes to a temporary file beside it, unflushed,
// and into the journal of its folder (RecordJournal). When the owner finishes, a folder of many
// changed records has its journal flushed once, and its records are renamed into place without a
// flush of their own; a few records are flushed all at once, renamed, and their folder flushed.
// Either way a crash or a power cut leaves every record whole, old or new (a record the disk cut
// short is mended from the journal when the library loads), and a rebuild waits for the disk
// once at its end, not once a record. Used on one thread; whoever starts writes waits for them.
class RecordWrites final
{
    Q_DISABLE_COPY_MOVE(RecordWrites)
public:
    struct Failure
    {
        QString name; // what the write was started for
        Error error;
    };

    RecordWrites();
    ~RecordWrites();

    // The record `encode` gives is to be at `path`.
    void start(QString name, QString path, std::function<Result<QByteArray>()> encode);
    // Marks a write another thread is about to hand over (through an event to this thread): while
    // the answer lives, finish() waits for that write too. Safe on any thread.
    [[nodiscard]] std::shared_ptr<void> expect();
    // Waits for every write started so far and every one expected to be encoded and staged:
    // once it returns, every change the builds handed over has reached the models.
    [[nodiscard]] QCoro::Task<> staged();
    // As staged(), then puts the changed records in place; the failed ones in start order.
    [[nodiscard]] QCoro::Task<QList<Failure>> finish();

    // Records written (renamed into place) and left alone as they were, since this object was made.
    int written() const { return m_written; }
    int unchanged() const { return m_unchanged; }

    struct Journals;

private:
    // A record on its way: the temporary file holding its new bytes, or none when the record
    // already held them.
    struct Staged
    {
        QString path;
        std::optional<QString> temporary;
    };
    struct Write
    {
        QString name;
        QFuture<Result<Staged>> staging;
    };

    QList<Write> m_writes;
    // What staged() found, in start order: the failures as they come, and the staged records
    // (record, temporary file) for the one commit with their index into m_outcomes.
    QList<std::pair<QString, std::optional<Error>>> m_outcomes;
    QList<std::pair<QString, QString>> m_staged;
    QList<qsizetype> m_stagedOutcome;
    std::shared_ptr<std::atomic<int>> m_expected = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<Journals> m_journals;
    quint64 m_started = 0;
    int m_written = 0;
    int m_unchanged = 0;
};

} // namespace Vorlet::Render
