/*
 * Records the blocks an add writes, so that a later run can find what an unfinished one left.
 * Callers open a journal, record into memory, flush to the file and call done at the end; m_mutex
 * guards the buffer and the descriptor. The lock on the file is the sign of life: it goes when the
 * descriptor is closed, also by the death of the process, and leftBehind reports the journals it
 * can lock itself.
 */
#include "addjournal.h"

#include "repo.h"

#include <platform/fdwrite.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

QString journalFolder(const Repo &repo)
{
    return repo.filePath(u"adds"_s);
}

// The folder, unless something else (a symlink out of the repository among them) is in its place.
bool isFolder(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Tells apart the journals of one process, as in 4711-0.journal and 4711-1.journal.
std::atomic<int> journalCounter{0};

} // namespace

Vorlet::Result<std::unique_ptr<AddJournal>> AddJournal::open(const Repo &repo)
{
    const QString folder = journalFolder(repo);
    // Adds started together on a new repository each try to make the folder; one of them does.
    if (!isFolder(folder)) {
        // The result is not looked at, since mkdir also fails when another add was quicker; the
        // second isFolder decides.
        QDir().mkdir(folder);
        if (!isFolder(folder))
            return fail(ErrorCode::Io, u"cannot record what the add writes"_s, folder);
    }
    const QString path = folder % u'/' % QString::number(::getpid()) % u'-' % QString::number(journalCounter++)
                         % u".journal"_s;
    // O_CLOEXEC keeps the descriptor out of programs the process starts, which would otherwise
    // hold the lock after the add ended.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(ErrorCode::Io, u"cannot record what the add writes"_s, path);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return fail(ErrorCode::Io, u"cannot record what the add writes"_s, path);
    }
    return std::unique_ptr<AddJournal>(new AddJournal(path, fd));
}

// Closes without removing: unless done was called, the file stays for leftBehind to find.
AddJournal::~AddJournal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void AddJournal::record(const Cid &cid)
{
    const QByteArray line = cid.toText() + '\n';
    const std::lock_guard lock(m_mutex);
    // Counts flushed and waiting bytes together and silently drops a line that does not fit. At 60
    // bytes a line, about 1.1 million fit.
    if (m_written + m_pending.size() + line.size() <= MaxBytes)
        m_pending += line;
}

Vorlet::Result<> AddJournal::flush(bool synced)
{
    const std::lock_guard lock(m_mutex);
    // After done there is nothing left to write, and that counts as success.
    if (m_fd < 0)
        return {};
    if (!m_pending.isEmpty()) {
        if (!Vorlet::writeAllToFd(m_fd, m_pending))
            return fail(ErrorCode::Io, u"cannot record what the add writes"_s, m_path);
        m_written += m_pending.size();
        m_pending.clear();
    }
    // Runs even with nothing pending, as an earlier flush may have written without syncing.
    if (synced && ::fdatasync(m_fd) != 0)
        return fail(ErrorCode::Io, u"cannot record what the add writes"_s, m_path);
    return {};
}

void AddJournal::done()
{
    const std::lock_guard lock(m_mutex);
    // Removed while still locked; closing first would leave a moment in which leftBehind could
    // take it for abandoned.
    QFile::remove(m_path);
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_pending.clear();
}

QList<AddJournal::LeftBehind> AddJournal::leftBehind(const Repo &repo)
{
    QList<LeftBehind> out;
    const QString folder = journalFolder(repo);
    if (!isFolder(folder))
        return out;
    const QStringList names = QDir(folder).entryList({u"*.journal"_s}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QString &name : names) {
        const QString path = folder % u'/' % name;
        // O_NONBLOCK keeps the open from waiting on a FIFO, which the fstat below then turns away.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        // Held by a running add, or not a journal at all.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        LeftBehind left{path, {}};
        QByteArray text;
        // The size read is capped at MaxBytes, whatever the file's length.
        text.resize(qsizetype(std::min<qint64>(info.st_size, MaxBytes)));
        qsizetype at = 0;
        while (at < text.size()) {
            const ssize_t got = ::read(fd, text.data() + at, size_t(text.size() - at));
            if (got <= 0)
                break;
            at += got;
        }
        ::close(fd);
        // A read that ended early leaves unfilled bytes at the end, which must not be parsed.
        text.truncate(at);
        for (const QByteArray &line : text.split('\n'))
            if (const auto cid = line.isEmpty() ? std::nullopt : Cid::parse(line))
                left.blocks.append(*cid);
        // A journal that names no blocks is listed too, so the caller still learns its path.
        out.append(left);
    }
    return out;
}

} // namespace IpfsNode
