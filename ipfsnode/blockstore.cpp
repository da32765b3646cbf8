#include "blockstore.h"

#include "multibase.h"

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
    if (QFileInfo::exists(path))
        return {};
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
    ::close(fd);
    if (::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temp.constData());
        return fail(ErrorCode::Io, u"cannot store block"_s, path);
    }
    return {};
}

Vorlet::Result<QByteArray> BlockStore::get(const Cid &cid) const
{
    QFile file(pathFor(cid));
    if (!file.open(QIODevice::ReadOnly))
        return fail(ErrorCode::NotFound, u"block was not found locally (offline): "_s + cid.toString());
    QByteArray data = file.readAll();
    if (sha256Multihash(data) != cid.multihash)
        return fail(ErrorCode::Io, u"block in storage has a different hash than requested"_s, cid.toString());
    return data;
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
