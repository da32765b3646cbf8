#include "plainfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorlet::PlainFile {

struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(Vorlet::PlainFile)
};

// Files built into the program (":/..."), which the system cannot see and are never special.
static bool isResource(const QString &path)
{
    return path.startsWith(u':');
}

bool exists(const QString &path)
{
    if (isResource(path))
        return QFileInfo(path).isFile();
    struct stat status{};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

static tl::unexpected<Error> tooLarge(const QString &path, qint64 maxBytes)
{
    return fail(ErrorCode::Invalid, Tr::tr("The file \"%1\" is too large to be read.").arg(path),
                path + u": larger than "_s + QString::number(maxBytes) + u" bytes"_s);
}

Result<QByteArray> read(const QString &path, qsizetype padding, qint64 maxBytes)
{
    if (isResource(path)) {
        QFile resource(path);
        if (!resource.open(QIODevice::ReadOnly))
            return fail(ErrorCode::NotFound, Tr::tr("Could not read the file \"%1\".").arg(path),
                        path + u": "_s + resource.errorString());
        return resource.readAll();
    }
    const QByteArray name = QFile::encodeName(path);
    struct stat status{};
    if (::stat(name.constData(), &status) != 0)
        return fail(errno == ENOENT ? ErrorCode::NotFound : ErrorCode::Io,
                    Tr::tr("Could not read the file \"%1\".").arg(path),
                    path + u": "_s + QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(status.st_mode))
        return fail(ErrorCode::Invalid, Tr::tr("\"%1\" is not a file that can be read.").arg(path),
                    path + u": not a plain file"_s);
    // Opened without waiting, and checked again, in case the entry changed since.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return fail(ErrorCode::Io, Tr::tr("Could not read the file \"%1\".").arg(path),
                    path + u": "_s + QString::fromLocal8Bit(std::strerror(errno)));
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return fail(ErrorCode::Invalid, Tr::tr("\"%1\" is not a file that can be read.").arg(path),
                    path + u": not a plain file"_s);
    }
    if (maxBytes >= 0 && status.st_size > maxBytes) {
        ::close(descriptor);
        return tooLarge(path, maxBytes);
    }
    // Read straight into the array, sized from the status with one byte more so that the end
    // shows in the first read; a file that grew since, or one whose size the system does not
    // know ahead (/proc), is still read to its end.
    const qsizetype expected = status.st_size > 0 ? qsizetype(status.st_size) + 1 : 4096;
    QByteArray bytes;
    bytes.reserve(expected + padding);
    bytes.resize(expected);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2);
        const ssize_t count = ::read(descriptor, bytes.data() + filled, size_t(bytes.size() - filled));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const int readError = errno;
            ::close(descriptor);
            return fail(ErrorCode::Io, Tr::tr("Could not read the file \"%1\".").arg(path),
                        path + u": "_s + QString::fromLocal8Bit(std::strerror(readError)));
        }
        if (count == 0)
            break;
        filled += count;
        if (maxBytes >= 0 && filled > maxBytes) {
            ::close(descriptor);
            return tooLarge(path, maxBytes);
        }
    }
    ::close(descriptor);
    bytes.truncate(filled);
    bytes.reserve(filled + padding); // a no-op unless the file grew while it was read
    return bytes;
}

} // namespace Vorlet::PlainFile
