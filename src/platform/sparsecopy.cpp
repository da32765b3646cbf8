/*
 * Walks the source from one run of data to the next with lseek and hands each run to a helper,
 * which moves it to the same offsets in the new file. Skipped ranges are never written, so they
 * stay holes, and the closing ftruncate gives the file its full length even when it ends in one.
 * Once the destination has been created, a failure removes it again.
 */
#include "sparsecopy.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorlet::SparseCopy {

// Upper limit of one step, 1 MiB, and the size of the fallback buffer.
static constexpr qint64 chunkBytes = 1 << 20;

// Copies [from, until) of `in` to the same place in `out`; in-kernel where it can.
static bool copyRegion(int in, int out, qint64 from, qint64 until)
{
    bool inKernel = true;
    QByteArray buffer;
    while (from < until) {
        const size_t length = size_t(std::min(until - from, chunkBytes));
        ssize_t moved = -1;
        if (inKernel) {
            // The call advances these copies and leaves the position of both descriptors alone;
            // only `from` drives the loop.
            loff_t inOffset = from;
            loff_t outOffset = from;
            moved = ::copy_file_range(in, &inOffset, out, &outOffset, length, 0);
            // These errors mean that the call cannot serve this pair of files (EXDEV: two file
            // systems). The same range is tried again with pread and pwrite, and so is the rest of
            // this region.
            if (moved < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                inKernel = false;
                continue;
            }
        } else {
            if (buffer.isEmpty())
                buffer.resize(chunkBytes);
            moved = ::pread(in, buffer.data(), length, from);
            if (moved > 0) {
                // pwrite may take fewer bytes than it was given, so the remainder is offered
                // again.
                for (ssize_t written = 0; written < moved;) {
                    const ssize_t step = ::pwrite(out, buffer.constData() + written, size_t(moved - written), from + written);
                    if (step < 0 && errno == EINTR)
                        continue;
                    if (step <= 0)
                        return false;
                    written += step;
                }
            }
        }
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            return false; // an error, or the file is shorter than it was
        from += moved;
    }
    return true;
}

Result<> copy(int source, qint64 size, const QString &destination)
{
    const QByteArray path = QFile::encodeName(destination);
    // O_EXCL makes an existing destination fail here, before `failed` can be used, so a file that
    // was already there is not unlinked.
    const int out = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0)
        return fail(ErrorCode::Io, u"A file could not be copied."_s,
                    destination + u": "_s + QString::fromLocal8Bit(std::strerror(errno)));
    const auto failed = [&](const QString &why) {
        ::close(out);
        ::unlink(path.constData());
        return fail(ErrorCode::Io, u"A file could not be copied."_s, destination + u": "_s + why);
    };
    qint64 at = 0;
    while (at < size) {
        // With a size of 12288 and data only in 4096 to 8192, the first round finds data at 4096
        // and a hole at 8192; the second gets ENXIO and ends the loop.
        qint64 data = ::lseek(source, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break; // a hole up to the end
        if (data < 0)
            data = at; // no map of the data: all of it is copied
        if (data >= size)
            break;
        qint64 hole = ::lseek(source, data, SEEK_HOLE);
        if (hole < 0 || hole > size)
            hole = size;
        if (!copyRegion(source, out, data, hole))
            return failed(QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)));
        at = hole;
    }
    // The holes up to the end, and the end itself.
    if (::ftruncate(out, size) != 0)
        return failed(QString::fromLocal8Bit(std::strerror(errno)));
    // A late write error may show only at close. `failed` is not used here because it would close
    // the descriptor a second time.
    if (::close(out) != 0) {
        ::unlink(path.constData());
        return fail(ErrorCode::Io, u"A file could not be copied."_s, destination);
    }
    return {};
}

} // namespace Vorlet::SparseCopy
