#include "blockstore.h"

#include "multibase.h"
#include "regularfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

BlockStore::BlockStore(QString root) : m_root(std::move(root)) {}

QString BlockStore::pathFor(const Cid &cid) const
{
    const QString name = QString::fromLatin1(base32Encode(cid.multihash, true));
    return m_root % u'/' % name.right(3).left(2) % u'/' % name % u".data"_s;
}

bool BlockStore::has(const Cid &cid) const
{
    return QFileInfo::exists(pathFor(cid));
}

Vorlet::Result<> BlockStore::put(const Cid &cid, QByteArrayView block)
{
    const QString path = pathFor(cid);
    // A block already on disk is kept only when it is intact; a damaged one (or anything else
    // in its place) is replaced by the good block.
    if (QFileInfo::exists(path)) {
        const auto stored = readRegularFile(path, block.size());
        if (stored && QByteArrayView(*stored) == block)
            return {};
    }
    const QString dir = QFileInfo(path).path();
    if (!QDir().mkpath(dir))
        return fail(ErrorCode::Io, u"cannot create block folder"_s, dir);
    static std::atomic<unsigned> counter{0};
    const QByteArray temp = QFile::encodeName(dir) + "/.put-" + QByteArray::number(getpid())
                            + '-' + QByteArray::number(counter++);
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(ErrorCode::Io, u"cannot write block"_s, QString::fromLocal8Bit(std::strerror(errno)));
    const char *data = block.data();
    qsizetype left = block.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            ::unlink(temp.constData());
            return fail(ErrorCode::Io, u"cannot write block"_s, reason);
        }
        data += written;
        left -= written;
    }
    // On disk before it takes the block's name, so a crash never leaves a named, empty block.
    if (::fdatasync(fd) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        ::unlink(temp.constData());
        return fail(ErrorCode::Io, u"cannot write block"_s, reason);
    }
    ::close(fd);
    if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temp.constData());
        return fail(ErrorCode::Io, u"cannot store block"_s, path);
    }
    return {};
}

Vorlet::Result<QByteArray> BlockStore::get(const Cid &cid) const
{
    auto data = readRegularFile(pathFor(cid), MaxBlockSize);
    if (!data && data.error().code == ErrorCode::NotFound)
        return fail(ErrorCode::NotFound, u"block was not found locally (offline): "_s + cid.toString());
    if (!data)
        return fail(ErrorCode::Io, u"cannot read block "_s % cid.toString() % u": "_s % data.error().message);
    if (sha256Multihash(*data) != cid.multihash)
        return fail(ErrorCode::Io, u"block in storage has different hash than requested"_s, cid.toString());
    return *data;
}

QList<Cid> BlockStore::all() const
{
    QList<Cid> out;
    QDirIterator it(m_root, {u"*.data"_s}, QDir::Files | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).completeBaseName();
        if (const auto multihash = base32Decode(name.toLatin1()); multihash && name == name.toUpper())
            out.append(Cid{1, Codec::Raw, *multihash});
    }
    return out;
}

BlockStore::Stat BlockStore::stat() const
{
    Stat result;
    QDirIterator it(m_root, {u"*.data"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        result.size += std::uint64_t(it.fileInfo().size());
        ++result.count;
    }
    return result;
}

} // namespace IpfsNode
