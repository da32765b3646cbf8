#include "pagespare.h"

#include <model/urlutils.h>
#include <platform/fdwrite.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include <atomic>
#include <mutex>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Vorlet::Render::PageSpare {

using namespace Qt::StringLiterals;

namespace {

// Bumped by releaseAll(): a thread whose spare is of an older generation forgets it.
std::atomic<quint64> generation{1};
std::atomic<quint64> threadCounter{0};

// The spares the threads hold, so releaseAll() finds them in whichever library they are.
std::mutex heldMutex;
QSet<QByteArray> heldPaths;

struct Spare
{
    QByteArray root;       // the library root the spare belongs to
    QByteArray path;       // <library>/.PageSpares/<pid>-<thread>
    dev_t device = 0;      // of the spare folder; only files there can be exchanged with it
    bool held = false;     // a file is at `path` and belongs to this thread
    quint64 generation = 0;
};

thread_local Spare spare;

Spare &noSpare()
{
    thread_local Spare none;
    none = Spare();
    return none;
}

// Another program that opens a spare while this one holds its write lease breaks the lease, and
// the kernel tells the holder with SIGIO, which ends a program that has not chosen otherwise.
// The lease is given back as soon as the page is written, so the break needs no answer: the
// signal is ignored, unless the program already handles it.
void ignoreLeaseBreaks()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            return;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        (void)::sigaction(SIGIO, &ignore, nullptr);
    });
}

bool canExchange()
{
#ifdef RENAME_EXCHANGE
    return true;
#else
    return false;
#endif
}

int exchange(const QByteArray &a, const QByteArray &b)
{
#ifdef RENAME_EXCHANGE
    return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE);
#else
    Q_UNUSED(a)
    Q_UNUSED(b)
    errno = ENOSYS;
    return -1;
#endif
}

QByteArray folderIn(const QByteArray &root)
{
    return root + "/.PageSpares";
}

void setHeld(Spare &s, bool held)
{
    s.held = held;
    const std::lock_guard lock(heldMutex);
    if (held)
        heldPaths.insert(s.path);
    else
        heldPaths.remove(s.path);
}

void drop(Spare &s)
{
    if (s.held)
        ::unlink(s.path.constData());
    setHeld(s, false);
}

// The thread's spare for a page at `target`, as of the current generation, its path and device
// worked out when new; none (an empty path) for a page outside the library.
Spare &current(const QByteArray &target)
{
    const QByteArray root = QFile::encodeName(Model::URLUtils::libraryPath());
    if (spare.generation != generation.load()) {
        spare.held = false; // removed by releaseAll()
        spare.generation = generation.load();
        spare.path.clear();
    }
    if (spare.root != root) {
        drop(spare);
        spare.root = root;
        spare.path.clear();
    }
    if (!target.startsWith(QByteArray(root + '/')))
        return noSpare();
    if (spare.path.isEmpty()) {
        const QByteArray dir = folderIn(root);
        struct stat info {};
        if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST)
            return spare;
        if (::lstat(dir.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            return spare;
        spare.device = info.st_dev;
        spare.path = dir + '/' + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(++threadCounter);
    }
    return spare;
}

} // namespace

bool replace(const QByteArray &target, const struct stat &existing, const QByteArray &data)
{
    if (!canExchange())
        return false;
    Spare &s = current(target);
    if (!s.held || s.device != existing.st_dev)
        return false;
    const int fd = ::open(s.path.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        setHeld(s, false);
        return false;
    }
    // Only a file nobody else has open and that has no other name may be written over: a
    // write lease is granted only when no other open file refers to it.
    ignoreLeaseBreaks();
    struct stat info {};
    const bool alone = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1
                       && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    // Written over from the start and cut to the new length after, so the blocks the file has
    // are used again rather than freed and taken anew.
    bool written = alone && writeAllToFd(fd, data) && ::ftruncate(fd, off_t(data.size())) == 0
                   && ::fchmod(fd, existing.st_mode & 07777) == 0;
    if (alone)
        (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
    if (::close(fd) != 0)
        written = false;
    if (!written || exchange(s.path, target) != 0) {
        drop(s);
        return false;
    }
    return true; // the page's old file is the spare now
}

bool exchangeAndKeep(const QByteArray &temporary, const QByteArray &target, const struct stat &existing)
{
    if (!canExchange())
        return false;
    Spare &s = current(target);
    if (s.path.isEmpty() || s.device != existing.st_dev || exchange(temporary, target) != 0)
        return false;
    // The temporary name holds the page's old file now.
    drop(s);
    if (::rename(temporary.constData(), s.path.constData()) == 0)
        setHeld(s, true);
    else
        ::unlink(temporary.constData());
    return true;
}

void releaseAll()
{
    generation.fetch_add(1);
    {
        const std::lock_guard lock(heldMutex);
        for (const QByteArray &path : std::as_const(heldPaths))
            ::unlink(path.constData());
        heldPaths.clear();
    }
    const QByteArray dir = folderIn(QFile::encodeName(Model::URLUtils::libraryPath()));
    const QDir spares(QFile::decodeName(dir));
    const QStringList names = spares.entryList(QDir::Files | QDir::Hidden | QDir::System);
    const qint64 self = qint64(::getpid());
    for (const QString &name : names) {
        const qint64 pid = name.section(u'-', 0, 0).toLongLong();
        // Another running copy of the program keeps its own.
        if (pid != self && pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM))
            continue;
        const QByteArray path = dir + '/' + QFile::encodeName(name);
        ::unlink(path.constData());
    }
    // The folder goes too when no other program keeps a spare there; it is made again when needed.
    ::rmdir(dir.constData());
}

} // namespace Vorlet::Render::PageSpare
