#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <mutex>
#include <optional>

namespace Vorlet {

// The records a build writes to one folder, kept once more in a journal beside them, so that
// many records cost one flush instead of one each. The build adds each record's new bytes as it
// makes them; seal() flushes the journal once and gives it its name; from then on the records
// may be renamed into place without a flush of their own. Should the disk lose what was not
// flushed (a power cut), recover() finds each record the disk did not keep whole (empty, cut
// short, no longer JSON) and puts the journal's bytes there. A record the disk kept whole, old or
// new, stays as it is, and so does one removed since: the journal only mends. A sealed journal
// goes once the file system has written out what the build left in memory (retireLater()).
class RecordJournal final
{
    Q_DISABLE_COPY_MOVE(RecordJournal)
public:
    // Journals of fewer records than this are not worth their own file: their records are
    // flushed one by one, and the journal writes nothing.
    static constexpr int SmallestJournal = 8;

    explicit RecordJournal(QString folder);
    ~RecordJournal(); // a journal never sealed leaves nothing behind

    // The bytes the record `name` (a file directly in the folder) is to hold; of several adds of
    // one name, the one of the highest `order` counts. Any thread.
    void add(const QString &name, quint64 order, QByteArrayView data);
    // Flushes the journal and names it. False when it holds too few records to be worth it; an
    // error when it could not be written: in both cases the caller flushes the records itself.
    [[nodiscard]] Result<bool> seal();
    // Once the records are in place: the journal goes after the file system has written them,
    // on a thread of its own, some half a minute later (by then the system has mostly done so).
    void retireLater();

    // Mends the records of the journals left in `folder` (by a process that ended before their
    // records were surely on the disk), then removes the journals. Returns the records mended.
    static int recover(const QString &folder);
    // Whether `name` is that of a sealed journal.
    [[nodiscard]] static bool isJournalName(const QString &name);

private:
    [[nodiscard]] bool openFile();
    [[nodiscard]] bool writeOut(QByteArrayView bytes);

    QString m_folder;
    std::mutex m_mutex;
    QByteArray m_pending;   // entries not yet in the file
    int m_entries = 0;
    int m_fd = -1;
    QByteArray m_temporary; // the file while it is written
    QByteArray m_sealed;    // the name it takes when sealed
    bool m_isSealed = false;
    std::optional<int> m_error;
};

} // namespace Vorlet
