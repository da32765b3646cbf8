#include "gclock.h"

#include "repo.h"

#include <QFile>

#include <cerrno>
#include <thread>
#include <utility>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

constexpr auto RetryEvery = std::chrono::milliseconds(50);

Vorlet::Result<int> openLock(const Repo &repo)
{
    const QByteArray path = QFile::encodeName(repo.filePath(u"gc.lock"_s));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(ErrorCode::Io, u"cannot open the repository's garbage collection lock"_s, QFile::decodeName(path));
    return fd;
}

} // namespace

Vorlet::Result<GcLock> GcLock::use(const Repo &repo)
{
    const auto fd = openLock(repo);
    if (!fd)
        return fail(fd.error());
    while (::flock(*fd, LOCK_SH) != 0) {
        if (errno != EINTR) {
            ::close(*fd);
            return fail(ErrorCode::Io, u"cannot lock the repository's blocks"_s);
        }
    }
    return GcLock(*fd);
}

Vorlet::Result<GcLock> GcLock::collect(const Repo &repo, std::chrono::milliseconds wait)
{
    const auto fd = openLock(repo);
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

GcLock::GcLock(GcLock &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

GcLock &GcLock::operator=(GcLock &&other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

GcLock::~GcLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace IpfsNode
