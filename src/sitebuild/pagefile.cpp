#include "pagefile.h"

#include "pagespare.h"
#include "pagestage.h"

#include <platform/fdwrite.h>

#include <QCoreApplication>
#include <QFile>

#include <atomic>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Render::PageFile {

static Result<> writeError(const QString &path, int error)
{
    return fail(ErrorCode::Io,
                QCoreApplication::translate("Vorlet", "Could not write the file \"%1\".").arg(path),
                path + u": "_s + QString::fromLocal8Bit(std::strerror(error)));
}

// A name beside the target that no other writer of this process uses; O_EXCL keeps out one
// of another process.
static QByteArray temporaryName(const QByteArray &target)
{
    static std::atomic<quint64> counter{0};
    return target + ".tmp-" + QByteArray::number(qint64(::getpid())) + '-' + QByteArray::number(++counter);
}

// True when the regular file already holds exactly `data`.
static bool holds(const QByteArray &target, const struct stat &existing, const QByteArray &data)
{
    if (!S_ISREG(existing.st_mode) || existing.st_size != data.size())
        return false;
    const int fd = ::open(target.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    QByteArray current(data.size(), Qt::Uninitialized);
    qsizetype read = 0;
    while (read < current.size()) {
        const ssize_t n = ::read(fd, current.data() + read, size_t(current.size() - read));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        read += n;
    }
    ::close(fd);
    return read == data.size() && current == data;
}

bool holds(const QByteArray &target, const QByteArray &data)
{
    struct stat existing {};
    return ::lstat(target.constData(), &existing) == 0 && holds(target, existing, data);
}

Result<> write(const QString &path, const QByteArray &data)
{
    return write(path, data, nullptr);
}

Result<> write(const QString &path, const QByteArray &data, PageStage *stage)
{
    const QByteArray target = QFile::encodeName(path);
    // A link in the target's place is replaced, not written through.
    struct stat existing {};
    const bool hadTarget = ::lstat(target.constData(), &existing) == 0;
    if (hadTarget && S_ISDIR(existing.st_mode))
        return writeError(path, EISDIR);
    // A file that holds these bytes already stays as it is: a rebuild replaces only what changed,
    // and on many file systems making a file costs far more than reading one.
    if (hadTarget && holds(target, existing, data))
        return {};
    const bool keepMode = hadTarget && S_ISREG(existing.st_mode);
    // A spare is exchanged with the page at once: a staged page has a temporary of its own.
    if (!stage && keepMode && PageSpare::replace(target, existing, data))
        return {};

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = temporaryName(target);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return writeError(path, errno);
    }
    if (fd < 0)
        return writeError(path, EEXIST);

    bool written = writeAllToFd(fd, data);
    int error = written ? 0 : errno;
    if (written && keepMode && ::fchmod(fd, existing.st_mode & 07777) != 0) {
        written = false;
        error = errno;
    }
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && stage) {
        stage->add(std::move(temporary));
        return {};
    }
    if (written && !(keepMode && PageSpare::exchangeAndKeep(temporary, target, existing))
        && ::rename(temporary.constData(), target.constData()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.constData());
        return writeError(path, error ? error : EIO);
    }
    return {};
}

} // namespace Vorlet::Render::PageFile
