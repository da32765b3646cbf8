#include "blockstore.h"

#include "multibase.h"
#include "regularfile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

// What copies of one store share: the block folders known to exist, and the store's folder held
// open from the first unsynced write, so that syncAll() hears of every write-back failure since.
struct BlockStore::Shared
{
    static constexpr int Folders = 32 * 32;

    ~Shared()
    {
        if (rootFd >= 0)
            ::close(rootFd);
    }

    std::array<std::atomic<bool>, Folders> folderMade{};
    std::once_flag rootOpened;
    int rootFd = -1;
    int rootError = 0;
};

namespace {

std::atomic<unsigned> temporaryCounter{0};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The slot of a block folder, named by two characters of the upper-case base32 alphabet.
int folderIndex(QByteArrayView name)
{
    const auto value = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' : c - '2' + 26; };
    return (value(name[0]) & 31) * 32 + (value(name[1]) & 31);
}

bool writeAll(int fd, QByteArrayView data)
{
    const char *next = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        next += written;
        left -= written;
    }
    return true;
}

} // namespace

BlockStore::BlockStore(QString root) : m_root(std::move(root)), m_shared(std::make_shared<Shared>()) {}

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
    return write(cid, block, true);
}

Vorlet::Result<> BlockStore::putUnsynced(const Cid &cid, QByteArrayView block)
{
    return write(cid, block, false);
}

Vorlet::Result<> BlockStore::write(const Cid &cid, QByteArrayView block, bool synced)
{
    const QByteArray name = base32Encode(cid.multihash, true);
    const QByteArray folderName = name.right(3).left(2);
    const QByteArray folder = QFile::encodeName(m_root) + '/' + folderName;
    const QByteArray path = folder + '/' + name + ".data";
    // A block already on disk is kept only when it is intact; a damaged one (or anything else
    // in its place) is replaced by the good block.
    struct stat info {};
    if (::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == block.size()) {
        const auto stored = readRegularFile(QFile::decodeName(path), block.size());
        if (stored && QByteArrayView(*stored) == block)
            return {};
    }
    std::atomic<bool> &made = m_shared->folderMade[folderIndex(folderName)];
    const auto makeFolder = [&] {
        if (::mkdir(folder.constData(), 0755) == 0 || errno == EEXIST || QDir().mkpath(QFile::decodeName(folder)))
            made.store(true, std::memory_order_relaxed);
        return made.load(std::memory_order_relaxed);
    };
    if (!made.load(std::memory_order_relaxed) && !makeFolder())
        return fail(ErrorCode::Io, u"cannot create block folder"_s, QFile::decodeName(folder));
    if (!synced) {
        std::call_once(m_shared->rootOpened, [this] {
            m_shared->rootFd = ::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            m_shared->rootError = m_shared->rootFd < 0 ? errno : 0;
        });
    }

    static const QByteArray process = QByteArray::number(getpid());
    const QByteArray temp = folder + "/.put-" + process + '-' + QByteArray::number(temporaryCounter++);
    const auto create = [&] { return ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); };
    int fd = create();
    if (fd < 0 && errno == ENOENT) { // the folder went away since it was made
        made.store(false, std::memory_order_relaxed);
        if (makeFolder())
            fd = create();
    }
    if (fd < 0)
        return fail(ErrorCode::Io, u"cannot write block"_s, systemError(errno));
    bool ok = writeAll(fd, block) && (!synced || ::fdatasync(fd) == 0);
    int error = ok ? 0 : errno;
#ifdef Q_OS_LINUX
    // Starts the write-back now, so the disk works while the import goes on and syncAll()
    // finds little left to do.
    if (ok && !synced)
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.constData(), path.constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.constData());
        return fail(ErrorCode::Io, u"cannot store block"_s, QFile::decodeName(path) % u": "_s % systemError(error));
    }
    return {};
}

Vorlet::Result<> BlockStore::syncAll() const
{
    if (m_shared->rootFd < 0 && m_shared->rootError == 0)
        return {}; // nothing was written unsynced
    if (m_shared->rootFd < 0)
        return fail(ErrorCode::Io, u"cannot store block"_s, m_root % u": "_s % systemError(m_shared->rootError));
#ifdef Q_OS_LINUX
    // One sync of the whole file system: data and names of every block at once, which costs a
    // fraction of a sync per block.
    if (::syncfs(m_shared->rootFd) != 0)
        return fail(ErrorCode::Io, u"cannot store block"_s, m_root % u": "_s % systemError(errno));
#else
    ::sync();
#endif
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
