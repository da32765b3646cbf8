/*
 * Cuts a byte stream into chunks of 256 KiB, stores each as a leaf and hands the leaves in stream
 * order to a BalancedBuilder, whose finish() gives the root. import() knows only a reader
 * callback; importFile() supplies one over a descriptor that openRegularFile() has opened and
 * checked, and closes it afterwards. A single chunk buffer is reused throughout.
 */
#include "fileimporter.h"

#include "balancedbuilder.h"
#include "unixfswriter.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

FileImporter::FileImporter(const UnixFsWriter &writer) : m_writer(writer) {}

Vorlet::Result<AddedNode> FileImporter::import(const Reader &reader) const
{
    BalancedBuilder builder(m_writer);
    QByteArray chunk(ChunkSize, '\0');
    for (bool first = true;; first = false) {
        qsizetype filled = 0;
        // A reader may return fewer bytes than asked for, so the chunk is filled over several
        // calls: its boundaries then depend on the content alone. A stream of 300000 bytes gives
        // leaves of 262144 and 37856 bytes.
        while (filled < ChunkSize) {
            const qsizetype got = reader(chunk.data() + filled, ChunkSize - filled);
            if (got < 0)
                return fail(ErrorCode::Io, u"cannot read the file"_s);
            if (got == 0)
                break;
            filled += got;
        }
        // An empty stream is one empty leaf; a stream that ends on a chunk boundary gets no
        // empty chunk after it.
        if (filled == 0 && !first)
            break;
        auto leaf = m_writer.leaf(QByteArrayView(chunk.constData(), filled));
        if (!leaf)
            return leaf;
        if (auto added = builder.add(*leaf); !added)
            return fail(added.error());
        // A short chunk means the reader has already reported the end, so it is not called again.
        if (filled < ChunkSize)
            break;
    }
    return builder.finish();
}

Vorlet::Result<int> FileImporter::openRegularFile(const QByteArray &localPath, bool followLink)
{
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW);
    const int fd = ::open(localPath.constData(), flags);
    if (fd < 0)
        return fail(ErrorCode::Io,
                    QString::fromLocal8Bit(localPath) % u": "_s % QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info {};
    // The type is taken from the open descriptor, not from the path, so the file checked is the
    // very one that will be read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(ErrorCode::Invalid, u"unrecognized file type for "_s + QString::fromLocal8Bit(localPath));
    }
    if (info.st_size > ChunkSize)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

Vorlet::Result<AddedNode> FileImporter::importFile(const QByteArray &localPath, bool followLink) const
{
    const auto opened = openRegularFile(localPath, followLink);
    if (!opened)
        return fail(opened.error());
    const int fd = *opened;
    const Reader reader = [fd](char *buffer, qsizetype max) -> qsizetype {
        for (;;) {
            const ssize_t got = ::read(fd, buffer, size_t(max));
            if (got < 0 && errno == EINTR)
                continue;
            return got;
        }
    };
    // The result is held rather than returned at once, so that the descriptor is closed on failure
    // too.
    auto result = import(reader);
    ::close(fd);
    return result;
}

} // namespace IpfsNode
