#include "gclock.h"

#include "repo.h"

#include <QFile>
#include <QHash>

#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

constexpr auto RetryEvery = std::chrono::milliseconds(50);

QByteArray lockPath(const Repo &repo)
{
    return QFile::encodeName(repo.filePath(u"gc.lock"_s));
}

Vorlet::Result<int> openLock(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(ErrorCode::Io, u"cannot open the repository's garbage collection lock"_s, QFile::decodeName(path));
    return fd;
}

// Lock files whose last user in this process has gone stay open, unlocked, for the next one.
constexpr qsizetype MaxIdleFiles = 16;
// How long the users' shared lock outlives its last user, so that users coming one after the
// other (the requests of a busy gateway) take it once: a collection in this process ends the
// wait at once, one in another process tries again after longer than this.
constexpr auto Linger = std::chrono::milliseconds(20);

using Clock = std::chrono::steady_clock;

struct LockFile
{
    std::weak_ptr<void> hold; // the users' shared lock, while any holds it
    int idleFd = -1;
    int lingeringFd = -1; // still locked shared, since `lingerUntil` no user's
    Clock::time_point lingerUntil;
    int collectors = 0; // collections in this process waiting for the lock
};

// The lock files and the thread that gives up the locks that linger, made once and never freed:
// that thread may outlive the ends of static objects at exit.
struct Files
{
    std::mutex lock;
    QHash<QByteArray, LockFile> byPath;
    std::condition_variable lingering;
    bool lingerThread = false;
    bool lingerThreadIdle = false; // waiting for a lock to linger, with none lingering
};

Files &files()
{
    static Files *const made = new Files;
    return *made;
}

// With the table's lock held: the shared lock that lingers on `file` is given up now.
void endLinger(LockFile &file)
{
    const int fd = std::exchange(file.lingeringFd, -1);
    if (fd < 0)
        return;
    ::flock(fd, LOCK_UN);
    if (file.idleFd < 0)
        file.idleFd = fd;
    else
        ::close(fd);
}

void endLingersDue()
{
    Files &all = files();
    std::unique_lock lock(all.lock);
    for (;;) {
        Clock::time_point next = Clock::time_point::max();
        const Clock::time_point now = Clock::now();
        for (LockFile &file : all.byPath) {
            if (file.lingeringFd < 0)
                continue;
            if (file.lingerUntil <= now)
                endLinger(file);
            else
                next = std::min(next, file.lingerUntil);
        }
        // A lock that lingers later than `next` ends later too: the thread is woken only when idle.
        all.lingerThreadIdle = next == Clock::time_point::max();
        if (all.lingerThreadIdle)
            all.lingering.wait(lock);
        else
            all.lingering.wait_until(lock, next);
        all.lingerThreadIdle = false;
    }
}

// Unlocks `fd` and keeps it for the next user of `path`, or closes it; a lock no collection of
// this process waits for lingers a while first.
void giveBack(const QByteArray &path, int fd)
{
    Files &all = files();
    {
        const std::lock_guard lock(all.lock);
        LockFile &file = all.byPath[path];
        if (file.collectors == 0 && file.lingeringFd < 0) {
            file.lingeringFd = fd;
            file.lingerUntil = Clock::now() + Linger;
            if (!all.lingerThread) {
                all.lingerThread = true;
                std::thread(endLingersDue).detach();
            }
            if (all.lingerThreadIdle)
                all.lingering.notify_one();
            return;
        }
    }
    ::flock(fd, LOCK_UN);
    const std::lock_guard lock(all.lock);
    LockFile &file = all.byPath[path];
    if (file.idleFd < 0
        && std::count_if(all.byPath.cbegin(), all.byPath.cend(), [](const LockFile &f) { return f.idleFd >= 0; })
               < MaxIdleFiles) {
        file.idleFd = fd;
        return;
    }
    ::close(fd);
    if (file.idleFd < 0 && file.lingeringFd < 0 && file.hold.expired() && file.collectors == 0)
        all.byPath.remove(path);
}

// A kept lock file, unless it has been removed since (a repository made again in its place
// has a lock file of its own).
int takeIdle(LockFile &file)
{
    const int fd = std::exchange(file.idleFd, -1);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || info.st_nlink == 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// The shared lock on one lock file, held for every user in this process.
struct GcLock::SharedHold
{
    SharedHold(QByteArray lockPath, int descriptor) : path(std::move(lockPath)), fd(descriptor) {}
    ~SharedHold() { giveBack(path, fd); }
    Q_DISABLE_COPY_MOVE(SharedHold)

    const QByteArray path;
    const int fd;
};

Vorlet::Result<GcLock> GcLock::use(const Repo &repo)
{
    const QByteArray path = lockPath(repo);
    Files &all = files();
    int fd = -1;
    {
        const std::lock_guard lock(all.lock);
        LockFile &file = all.byPath[path];
        if (auto held = file.hold.lock())
            return GcLock(std::static_pointer_cast<SharedHold>(held));
        // Locked moments ago by a user who has gone: still the repository's lock file.
        if (file.lingeringFd >= 0) {
            auto hold = std::make_shared<SharedHold>(path, std::exchange(file.lingeringFd, -1));
            file.hold = hold;
            return GcLock(std::move(hold));
        }
        fd = takeIdle(file);
    }
    if (fd < 0) {
        const auto opened = openLock(path);
        if (!opened)
            return fail(opened.error());
        fd = *opened;
    }
    // Taken outside the table's lock: it waits while a collection runs.
    while (::flock(fd, LOCK_SH) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return fail(ErrorCode::Io, u"cannot lock the repository's blocks"_s);
        }
    }
    std::unique_lock lock(all.lock);
    LockFile &file = all.byPath[path];
    if (auto held = file.hold.lock()) {
        lock.unlock();
        giveBack(path, fd); // another user came first
        return GcLock(std::static_pointer_cast<SharedHold>(held));
    }
    auto hold = std::make_shared<SharedHold>(path, fd);
    file.hold = hold;
    return GcLock(std::move(hold));
}

Vorlet::Result<GcLock> GcLock::collect(const Repo &repo, std::chrono::milliseconds wait)
{
    const QByteArray path = lockPath(repo);
    const auto fd = openLock(path);
    if (!fd)
        return fail(fd.error());
    // While it waits, the users' lock of this process lingers no more after its last user.
    Files &all = files();
    {
        const std::lock_guard lock(all.lock);
        ++all.byPath[path].collectors;
    }
    const auto waited = qScopeGuard([&all, &path] {
        const std::lock_guard lock(all.lock);
        --all.byPath[path].collectors;
    });
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        {
            const std::lock_guard lock(all.lock);
            endLinger(all.byPath[path]);
        }
        if (::flock(*fd, LOCK_EX | LOCK_NB) == 0)
            return GcLock(*fd);
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (errno == EWOULDBLOCK && std::chrono::steady_clock::now() >= deadline) {
            ::close(*fd);
            return fail(ErrorCode::Timeout, u"the repository's blocks are in use (an add, a publish or a fetch); "
                                         u"try again later"_s);
        }
        std::this_thread::sleep_for(RetryEvery);
    }
    ::close(*fd);
    return fail(ErrorCode::Io, u"cannot lock the repository's blocks"_s);
}

GcLock::GcLock(GcLock &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_hold(std::move(other.m_hold)) {}

GcLock &GcLock::operator=(GcLock &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_hold = std::move(other.m_hold);
    }
    return *this;
}

GcLock::~GcLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace IpfsNode
