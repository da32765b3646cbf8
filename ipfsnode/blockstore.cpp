#include "blockstore.h"

#include "multibase.h"
#include "regularfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

// Blocks whose syncs may overlap, and the first write that failed.
struct BlockStore::WriteBehind
{
    static constexpr int Workers = 64;
    static constexpr int MaxPending = 256; // open files waiting for their sync

    WriteBehind() { workers.setMaxThreadCount(Workers); }
    QThreadPool workers;
    QSemaphore slots{MaxPending};
    std::mutex mutex;
    std::optional<Vorlet::Error> failure;
};

namespace {

// Puts the written block at `fd` on disk, then gives it its name: a crash never leaves a named
// block whose bytes are not there.
Vorlet::Result<> syncAndName(int fd, const QByteArray &temp, const QByteArray &target)
{
    const bool synced = ::fdatasync(fd) == 0;
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    if (!synced || ::rename(temp.constData(), target.constData()) != 0) {
        ::unlink(temp.constData());
        return fail(ErrorCode::Io, u"cannot store block"_s, QString::fromLocal8Bit(target) % u": "_s % reason);
    }
    return {};
}

} // namespace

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
    if (!m_writeBehind)
        return syncAndName(fd, temp, QFile::encodeName(path));
    // Written behind: a worker syncs and names the block, while the caller goes on.
    const std::shared_ptr<WriteBehind> writes = m_writeBehind;
    writes->slots.acquire();
    writes->workers.start([writes, fd, temp, target = QFile::encodeName(path)] {
        if (auto ok = syncAndName(fd, temp, target); !ok) {
            const std::lock_guard lock(writes->mutex);
            if (!writes->failure)
                writes->failure = ok.error();
        }
        writes->slots.release();
    });
    return {};
}

void BlockStore::beginWriteBehind()
{
    if (!m_writeBehind)
        m_writeBehind = std::make_shared<WriteBehind>();
}

Vorlet::Result<> BlockStore::finishWrites()
{
    const std::shared_ptr<WriteBehind> writes = std::exchange(m_writeBehind, nullptr);
    if (!writes)
        return {};
    writes->workers.waitForDone();
    if (writes->failure)
        return fail(*writes->failure);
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
