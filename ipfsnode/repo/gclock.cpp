#include "gclock.h"

#include "repo.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cerrno>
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

struct LockFile
{
    std::weak_ptr<void> hold; // the users' shared lock, while any holds it
    int idleFd = -1;
};

std::mutex filesLock;
QHash<QByteArray, LockFile> files;

// Unlocks `fd` and keeps it for the next user of `path`, or closes it.
void giveBack(const QByteArray &path, int fd)
{
    ::flock(fd, LOCK_UN);
    const std::lock_guard lock(filesLock);
    LockFile &file = files[path];
    if (file.idleFd < 0
        && std::count_if(files.cbegin(), files.cend(), [](const LockFile &f) { return f.idleFd >= 0; }) < MaxIdleFiles) {
        file.idleFd = fd;
        return;
    }
    ::close(fd);
    if (file.idleFd < 0 && file.hold.expired())
        files.remove(path);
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
    int fd = -1;
    {
        const std::lock_guard lock(filesLock);
        LockFile &file = files[path];
        if (auto held = file.hold.lock())
            return GcLock(std::static_pointer_cast<SharedHold>(held));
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
    std::unique_lock lock(filesLock);
    LockFile &file = files[path];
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
    const auto fd = openLock(lockPath(repo));
    if (!fd)
        return fail(fd.error());
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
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
