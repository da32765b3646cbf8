#include "regularfile.h"

#include <QFile>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

static Q_LOGGING_CATEGORY(lcFiles, "IpfsNodeFiles", QtInfoMsg)

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

FileIdentity identityOf(const struct stat &info)
{
    return {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), std::int64_t(info.st_size),
            std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            std::int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec};
}

} // namespace

std::optional<FileIdentity> regularFileIdentity(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return identityOf(info);
}

std::optional<FileIdentity> regularFileIdentityAt(int folder, const char *path)
{
    struct stat info {};
    if (::fstatat(folder, path, &info, 0) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return identityOf(info);
}

Vorlet::Result<QByteArray> readRegularFile(const QString &path, qint64 maxSize, std::optional<FileIdentity> *identity)
{
    if (identity)
        identity->reset();
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        const ErrorCode code = errno == ENOENT || errno == ENOTDIR ? ErrorCode::NotFound : ErrorCode::Io;
        return fail(code, path % u": "_s % systemError());
    }
    if (!S_ISREG(info.st_mode))
        return fail(ErrorCode::Invalid, path + u" is not a regular file"_s);
    // Non-blocking, so that a special file swapped in after the check cannot hold the open;
    // the check is repeated on what was opened.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(ErrorCode::Io, path % u": "_s % systemError());
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return fail(ErrorCode::Invalid, path + u" is not a regular file"_s);
    if (info.st_size > maxSize)
        return fail(ErrorCode::Invalid, path % u" is larger than "_s % QString::number(maxSize) % u" bytes"_s);
    QByteArray data;
    data.resize(qsizetype(info.st_size));
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) {
            // The file may have grown since fstat: read on until its end, within the bound.
            if (data.size() >= maxSize + 1)
                break;
            data.resize(std::min<qint64>(maxSize + 1, data.size() + 4096));
        }
        const ssize_t got = ::read(fd, data.data() + filled, size_t(data.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return fail(ErrorCode::Io, path % u": "_s % systemError());
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > maxSize)
        return fail(ErrorCode::Invalid, path % u" is larger than "_s % QString::number(maxSize) % u" bytes"_s);
    data.resize(filled);
    struct stat after {};
    if (identity && ::fstat(fd, &after) == 0 && identityOf(after) == identityOf(info) && info.st_size == filled)
        *identity = identityOf(after);
    return data;
}

bool isSymlink(const QString &path, const char *what)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return false;
    qCWarning(lcFiles).noquote() << "skipped" << path << "- a symlink, not" << what;
    return true;
}

} // namespace IpfsNode
