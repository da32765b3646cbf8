#include "recordwrites.h"

#include "buildpools.h"
#include "pagefile.h"

#include <platform/fdwrite.h>
#include <render/debugline.h>
#include <platform/poolwork.h>
#include <platform/recordjournal.h>

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Render {

// Encoding and comparing is quick; the pool keeps it off the owner's thread.
static QThreadPool &writePool()
{
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(8);
        BuildPools::track(*threads);
        return threads;
    }();
    return *pool;
}

static Error writeError(const QString &path, int error)
{
    return Error{ErrorCode::Io, QCoreApplication::translate("Vorlet", "Could not write the file \"%1\".").arg(path),
                 path + u": "_s + QString::fromLocal8Bit(std::strerror(error))};
}

// The new bytes of the record at `path` in a temporary file beside it (not yet flushed), or
// nothing when the record holds them already.
static Result<std::optional<QString>> stage(const QString &path, const QByteArray &data)
{
    const QByteArray target = QFile::encodeName(path);
    if (PageFile::holds(target, data))
        return std::optional<QString>();
    struct stat existing {};
    const bool keepMode = ::stat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode);
    static std::atomic<quint64> counter{0};
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = target + ".tmp-" + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(++counter);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return fail(writeError(path, errno));
    }
    if (fd < 0)
        return fail(writeError(path, EEXIST));
    bool written = writeAllToFd(fd, data);
    int error = written ? 0 : errno;
    if (written && keepMode && ::fchmod(fd, existing.st_mode & 07777) != 0) {
        written = false;
        error = errno;
    }
#ifdef Q_OS_LINUX
    // The disk starts on it now, so the flush at the end finds little left to do.
    if (written)
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.constData());
        return fail(writeError(path, error ? error : EIO));
    }
    return std::optional<QString>(QFile::decodeName(temporary));
}

static int flushFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ::fdatasync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// The journals of one set of writes, one for each folder they write to.
struct RecordWrites::Journals
{
    std::mutex mutex;
    QHash<QString, std::shared_ptr<RecordJournal>> byFolder;

    RecordJournal &of(const QString &folder)
    {
        const std::lock_guard lock(mutex);
        std::shared_ptr<RecordJournal> &journal = byFolder[folder];
        if (!journal)
            journal = std::make_shared<RecordJournal>(folder);
        return *journal;
    }
};

// Puts the staged records in place. The records of a folder whose journal was sealed are
// renamed at once: the journal, flushed once, stands for them until the system has written
// them. The others' data goes to the disk first, all of them flushed at once (the file system
// commits concurrent flushes together, and only these files are waited for, not whatever else
// is waiting to be written), then the renames, then the folders that hold them. The failures
// by index into `staged`.
static QHash<qsizetype, Error> commit(const QList<std::pair<QString, QString>> &staged, RecordWrites::Journals &journals)
{
    QSet<QString> journaled;
    for (auto it = journals.byFolder.cbegin(); it != journals.byFolder.cend(); ++it) {
        const Result<bool> sealed = (*it)->seal();
        if (sealed && *sealed)
            journaled.insert(it.key());
        else if (!sealed)
            debugLine(u"Flushing the records one by one: "_s + sealed.error().detail);
    }
    QList<qsizetype> toFlush;
    for (qsizetype i = 0; i < staged.size(); ++i) {
        if (!journaled.contains(QFileInfo(staged[i].first).absolutePath()))
            toFlush.append(i);
    }
    // Each flush mostly waits for the disk, and flushes that wait together are written together;
    // past a few dozen, more of them only contend for the same inode blocks (1,000 records on
    // ext4: 64 flushers take about a tenth less time than 128, and 512 a fifth more; 5,000:
    // the same from 32 to 128).
    constexpr qsizetype Flushers = 64;
    std::vector<int> errors(size_t(staged.size()), 0);
    std::atomic<qsizetype> next{0};
    const auto flush = [&] {
        for (qsizetype n = next++; n < toFlush.size(); n = next++)
            errors[size_t(toFlush[n])] = flushFile(QFile::encodeName(staged[toFlush[n]].second));
    };
    {
        std::vector<std::jthread> flushers;
        for (qsizetype t = 1; t < std::min(Flushers, toFlush.size()); ++t)
            flushers.emplace_back(flush);
        flush();
    }
    QHash<qsizetype, Error> failures;
    for (qsizetype i = 0; i < staged.size(); ++i) {
        if (errors[size_t(i)] != 0)
            failures.insert(i, writeError(staged[i].first, errors[size_t(i)]));
    }
    QSet<QByteArray> folders;
    for (qsizetype i = 0; i < staged.size(); ++i) {
        const QByteArray temporary = QFile::encodeName(staged[i].second);
        if (failures.contains(i)) {
            ::unlink(temporary.constData());
            continue;
        }
        const QByteArray target = QFile::encodeName(staged[i].first);
        if (::rename(temporary.constData(), target.constData()) != 0) {
            failures.insert(i, writeError(staged[i].first, errno));
            ::unlink(temporary.constData());
            continue;
        }
        const QString folder = QFileInfo(staged[i].first).absolutePath();
        if (!journaled.contains(folder))
            folders.insert(QFile::encodeName(folder));
    }
    for (const QByteArray &folder : std::as_const(folders)) {
        const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            (void)::fsync(fd);
            ::close(fd);
        }
    }
    for (const QString &folder : std::as_const(journaled))
        journals.byFolder.value(folder)->retireLater();
    return failures;
}

RecordWrites::~RecordWrites()
{
    // Writes nobody finished: their temporary files go, the records stay as they were.
    for (const auto &[record, temporary] : std::as_const(m_staged))
        QFile::remove(temporary);
    for (Write &write : m_writes) {
        PoolWork::waitFor(write.staging);
        const Result<Staged> staged = write.staging.result();
        if (staged && staged->temporary)
            QFile::remove(*staged->temporary);
    }
}

RecordWrites::RecordWrites()
    : m_journals(std::make_shared<Journals>())
{
}

void RecordWrites::start(QString name, QString path, std::function<Result<QByteArray>()> encode)
{
    const quint64 order = m_started++;
    m_writes.append({std::move(name), PoolWork::runIn(writePool(), [path = std::move(path), encode = std::move(encode),
                                                                    journals = m_journals, order]() -> Result<Staged> {
                         const Result<QByteArray> bytes = encode();
                         if (!bytes)
                             return fail(bytes.error());
                         Result<std::optional<QString>> temporary = stage(path, *bytes);
                         if (!temporary)
                             return fail(temporary.error());
                         if (*temporary) {
                             const QFileInfo record(path);
                             journals->of(record.absolutePath()).add(record.fileName(), order, *bytes);
                         }
                         return Staged{path, *temporary};
                     })});
}

std::shared_ptr<void> RecordWrites::expect()
{
    m_expected->fetch_add(1);
    return std::shared_ptr<void>(nullptr, [expected = m_expected](void *) { expected->fetch_sub(1); });
}

QCoro::Task<> RecordWrites::staged()
{
    while (!m_writes.isEmpty() || m_expected->load() > 0) {
        if (m_writes.isEmpty()) {
            // A write handed over by an event that this thread has not seen yet.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            continue;
        }
        const Write next = m_writes.takeFirst();
        QFuture<Result<Staged>> staging = next.staging;
        const Result<Staged> result = co_await staging;
        if (!result) {
            m_outcomes.append({next.name, result.error()});
        } else if (!result->temporary) {
            ++m_unchanged;
        } else {
            m_stagedOutcome.append(m_outcomes.size());
            m_outcomes.append({next.name, std::nullopt});
            m_staged.append({result->path, *result->temporary});
        }
    }
}

QCoro::Task<QList<RecordWrites::Failure>> RecordWrites::finish()
{
    QCoro::Task<> staging = staged();
    co_await std::move(staging);
    const QList<std::pair<QString, QString>> records = std::exchange(m_staged, {});
    const QList<qsizetype> recordOutcome = std::exchange(m_stagedOutcome, {});
    QList<std::pair<QString, std::optional<Error>>> outcomes = std::exchange(m_outcomes, {});
    if (!records.isEmpty()) {
        // Writes started after this go to journals of their own.
        QFuture<QHash<qsizetype, Error>> committing =
            PoolWork::runIn(writePool(), [records, journals = std::exchange(m_journals, std::make_shared<Journals>())] {
                return commit(records, *journals);
            });
        const QHash<qsizetype, Error> failed = co_await committing;
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (failed.contains(i))
                outcomes[recordOutcome[i]].second = failed.value(i);
            else
                ++m_written;
        }
    }
    QList<Failure> failures;
    for (const auto &[name, error] : std::as_const(outcomes)) {
        if (error)
            failures.append({name, *error});
    }
    co_return failures;
}

} // namespace Vorlet::Render
