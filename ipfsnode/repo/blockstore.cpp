#include "blockstore.h"

#include <platform/fdwrite.h>

#include <formats/multibase.h>
#include <formats/regularfile.h>
#include <formats/varint.h>
#include "addjournal.h"
#include "multihashset.h"
#include "verifiedblocks.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

// What copies of one store share: the block folders known to exist; the store's folder, held
// open from the first unsynced write so that syncAll() hears of every write-back failure since;
// and the unsynced blocks, written but not yet named.
struct BlockStore::Shared
{
    static constexpr int Folders = 32 * 32;
    // Unsynced blocks waiting for their names; more are synced at once by the put that adds one.
    static constexpr qsizetype MaxPending = 8192;

    ~Shared()
    {
        for (const auto &[temp, target] : std::as_const(pending))
            ::unlink(temp.constData());
        if (rootFd >= 0)
            ::close(rootFd);
    }

    std::array<std::atomic<bool>, Folders> folderMade{};
    std::once_flag rootOpened;
    int rootFd = -1;
    int rootError = 0;
    std::mutex pendingMutex;
    QList<std::pair<QByteArray, QByteArray>> pending; // temporary file, block file
    QSet<QByteArray> pendingBlocks;
    VerifiedBlocks verified; // read often by the gateway: hashed once while unchanged
    std::mutex syncMutex;
    std::mutex journalMutex;
    std::shared_ptr<AddJournal> journal; // of the add writing, if any
    std::atomic<std::uint64_t> removals{0};
    std::mutex completeMutex;
    MultihashSet complete; // as of completeMark
    RemovalMark completeMark;
};

namespace {

constexpr qsizetype RenameThreads = 8;
// Beside the store's folder, touched at each removal of blocks by whichever process removes them.
constexpr char RemovalSuffix[] = ".removed";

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

// A block's place below the store's folder: the block folder named by two characters of its
// upper-case base32 multihash (the next-to-last two), and in it the file of the whole name.
struct BlockFile
{
    QByteArray folder;
    QByteArray file;
};

// The bytes an identity multihash holds in itself; nothing for any other multihash.
std::optional<QByteArray> inlineBytes(const Cid &cid)
{
    qsizetype pos = 0;
    const auto code = readVarint(cid.multihash, pos);
    if (!code || *code != Codec::Identity)
        return std::nullopt;
    const auto length = readVarint(cid.multihash, pos);
    if (!length || *length != std::uint64_t(cid.multihash.size() - pos))
        return std::nullopt;
    return cid.multihash.mid(pos);
}

BlockFile blockFile(const Cid &cid)
{
    const QByteArray name = base32Encode(cid.multihash, true);
    const QByteArray folder = name.right(3).left(2);
    return {folder, folder + '/' + name + ".data"};
}

// A large leaf of a file as a dag-pb block (a node without links whose data is a UnixFS file
// holding the file's bytes) is kept as the few bytes around the file's bytes, in "<name>.wrap"
// beside where "<name>.data" would be, and the file's bytes in "<raw name>.bytes", named as the
// raw block of those bytes is: a raw block of the same bytes stored before or after is the same
// file under a second name (a hard link), so a file added both as version 0 (dag-pb leaves) and
// with raw leaves keeps its bytes once.
constexpr qsizetype SmallestWrapped = 64 * 1024;
constexpr char WrapMagic[] = "vorlet-wrap\n";

QByteArray wrapFile(const QByteArray &dataFile)
{
    return dataFile.chopped(5) + ".wrap";
}

QByteArray bytesFile(const QByteArray &dataFile)
{
    return dataFile.chopped(5) + ".bytes";
}

// Whether the file at `path` holds exactly `bytes`.
bool holds(const QByteArray &path, QByteArrayView bytes)
{
    struct stat info {};
    if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != bytes.size())
        return false;
    const auto stored = readRegularFile(QFile::decodeName(path), bytes.size());
    return stored && QByteArrayView(*stored) == bytes;
}

struct Wrap
{
    QByteArray before;
    QByteArray rawMultihash;
    QByteArray after;
};

// Where a large file leaf's bytes lie in its dag-pb block: nothing for any other block.
std::optional<std::pair<qsizetype, qsizetype>> wrappedBytes(QByteArrayView view)
{
    const QByteArray block = QByteArray::fromRawData(view.data(), view.size());
    qsizetype pos = 0;
    // Links come first in a dag-pb node: one that starts with its data has none.
    if (block.size() < SmallestWrapped || block[0] != 0x0a)
        return std::nullopt;
    ++pos;
    const auto length = readVarint(block, pos);
    if (!length || std::uint64_t(block.size() - pos) != *length)
        return std::nullopt;
    std::optional<std::pair<qsizetype, qsizetype>> bytes;
    bool file = false;
    while (pos < block.size()) {
        const auto key = readVarint(block, pos);
        if (!key)
            return std::nullopt;
        const std::uint64_t field = *key >> 3, type = *key & 7;
        if (type == 0) {
            const auto value = readVarint(block, pos);
            if (!value)
                return std::nullopt;
            if (field == 1)
                file = *value == 2; // a file's node
        } else if (type == 2) {
            const auto size = readVarint(block, pos);
            if (!size || *size > std::uint64_t(block.size() - pos))
                return std::nullopt;
            if (field == 2)
                bytes = std::pair{pos, qsizetype(*size)};
            pos += qsizetype(*size);
        } else {
            return std::nullopt;
        }
    }
    if (!file || !bytes || bytes->second < SmallestWrapped)
        return std::nullopt;
    return bytes;
}

QByteArray encodeWrap(const Wrap &wrap)
{
    QByteArray out(WrapMagic);
    appendVarint(out, std::uint64_t(wrap.before.size()));
    out += wrap.before;
    appendVarint(out, std::uint64_t(wrap.rawMultihash.size()));
    out += wrap.rawMultihash;
    return out + wrap.after;
}

std::optional<Wrap> decodeWrap(const QByteArray &bytes)
{
    if (!bytes.startsWith(WrapMagic))
        return std::nullopt;
    qsizetype pos = qsizetype(sizeof WrapMagic - 1);
    Wrap wrap;
    for (QByteArray *part : {&wrap.before, &wrap.rawMultihash}) {
        const auto size = readVarint(bytes, pos);
        if (!size || *size > std::uint64_t(bytes.size() - pos))
            return std::nullopt;
        *part = bytes.mid(pos, qsizetype(*size));
        pos += qsizetype(*size);
    }
    wrap.after = bytes.mid(pos);
    return wrap;
}

// The longest wrap file read.
constexpr qint64 MaxWrapSize = 4096;

} // namespace

BlockStore::BlockStore(QString root)
    : m_root(std::move(root)), m_rootPath(QFile::encodeName(m_root)), m_shared(std::make_shared<Shared>())
{
}

QString BlockStore::pathFor(const Cid &cid) const
{
    return m_root % u'/' % QString::fromLatin1(blockFile(cid).file);
}

std::optional<FileIdentity> BlockStore::identityNow(const Cid &cid) const
{
    // From the store's folder, open once: a short walk for the blocks read most.
    openRoot();
    if (m_shared->rootFd >= 0)
        return regularFileIdentityAt(m_shared->rootFd, blockFile(cid).file.constData());
    return regularFileIdentity(pathFor(cid));
}

bool BlockStore::isInline(const Cid &cid)
{
    return inlineBytes(cid).has_value();
}

bool BlockStore::has(const Cid &cid) const
{
    if (inlineBytes(cid))
        return true;
    // From the store's folder, open once, as the identity of a block is read.
    openRoot();
    const QByteArray file = blockFile(cid).file;
    const QByteArray path = m_rootPath + '/' + file;
    const bool whole = m_shared->rootFd >= 0 ? ::faccessat(m_shared->rootFd, file.constData(), F_OK, 0) == 0
                                             : ::access(path.constData(), F_OK) == 0;
    if (whole)
        return true;
    const auto wrap = readWrap(cid);
    if (!wrap)
        return false;
    const QByteArray kept = m_rootPath + '/' + bytesFile(blockFile(Cid{1, Codec::Raw, wrap->rawMultihash}).file);
    return ::access(kept.constData(), F_OK) == 0;
}

std::optional<BlockStore::WrapParts> BlockStore::readWrap(const Cid &cid, std::optional<FileIdentity> *identity) const
{
    const auto bytes = readRegularFile(m_root % u'/' % QString::fromLatin1(wrapFile(blockFile(cid).file)), MaxWrapSize,
                                       identity);
    if (!bytes)
        return std::nullopt;
    const auto wrap = decodeWrap(*bytes);
    if (!wrap)
        return std::nullopt;
    return WrapParts{wrap->before, wrap->rawMultihash, wrap->after};
}

bool BlockStore::unchanged(const Cid &cid) const
{
    if (inlineBytes(cid))
        return true;
    const std::optional<FileIdentity> known = m_shared->verified.identityOf(cid.multihash);
    return known && identityNow(cid) == *known;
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
    // A block named by an identity multihash is its name: nothing is kept on disk.
    if (const auto bytes = inlineBytes(cid)) {
        if (QByteArrayView(*bytes) != block)
            return fail(ErrorCode::Invalid, u"the block does not match its identity CID"_s, cid.toString());
        return {};
    }
    const BlockFile where = blockFile(cid);
    if (cid.codec == Codec::DagPb)
        if (const auto bytes = wrappedBytes(block))
            return writeWrapped(cid, where.folder, where.file, block, bytes->first, bytes->second, synced);
    if (block.size() >= SmallestWrapped) {
        // The same bytes kept for a file's leaf are this block's file too.
        const QByteArray root = QFile::encodeName(m_root) + '/';
        const QByteArray data = root + where.file, kept = root + bytesFile(where.file);
        if (::access(data.constData(), F_OK) != 0 && holds(kept, block) && ::link(kept.constData(), data.constData()) == 0)
            return {};
    }
    return writeFile(where.folder, where.file, block, synced, &cid);
}

Vorlet::Result<> BlockStore::writeWrapped(const Cid &cid, const QByteArray &folderName, const QByteArray &file, QByteArrayView block,
                                          qsizetype at, qsizetype size, bool synced)
{
    const QByteArray root = QFile::encodeName(m_root) + '/';
    // A whole copy stored before stays as it is.
    if (holds(root + file, block))
        return {};
    const QByteArrayView bytes = block.sliced(at, size);
    const Cid raw{1, Codec::Raw, sha256Multihash(bytes)};
    const BlockFile rawWhere = blockFile(raw);
    const QByteArray kept = root + bytesFile(rawWhere.file), data = root + rawWhere.file;
    // The raw block of these bytes, stored before, lends them its file.
    if (!holds(kept, bytes) && !(holds(data, bytes) && ::link(data.constData(), kept.constData()) == 0))
        if (auto stored = writeFile(rawWhere.folder, bytesFile(rawWhere.file), bytes, synced, nullptr); !stored)
            return stored;
    const QByteArray wrap = encodeWrap(Wrap{block.first(at).toByteArray(), raw.multihash,
                                            block.sliced(at + size).toByteArray()});
    return writeFile(folderName, wrapFile(file), wrap, synced, &cid);
}

Vorlet::Result<> BlockStore::writeFile(const QByteArray &folderName, const QByteArray &file, QByteArrayView block,
                                       bool synced, const Cid *named)
{
    const QByteArray root = QFile::encodeName(m_root) + '/';
    const QByteArray folder = root + folderName;
    const QByteArray path = root + file;
    if (!synced) {
        const std::lock_guard lock(m_shared->pendingMutex);
        if (m_shared->pendingBlocks.contains(path))
            return {};
    }
    // A block already on disk is kept only when it is intact; a damaged one (or anything else
    // in its place) is replaced by the good block.
    struct stat info {};
    if (::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == block.size()) {
        const auto stored = readRegularFile(QFile::decodeName(path), block.size());
        if (stored && QByteArrayView(*stored) == block)
            return {};
    }
    std::atomic<bool> &made = m_shared->folderMade[folderIndex(folderName)];
    // Blocks stay inside the repository: a symlink in place of the store's folder or of a block
    // folder is not written through.
    const auto makeFolder = [&] {
        if ((::mkdir(folder.constData(), 0755) == 0 || errno == EEXIST || QDir().mkpath(QFile::decodeName(folder)))
            && !isSymlink(m_root, "a folder for blocks") && !isSymlink(QFile::decodeName(folder), "a folder for blocks"))
            made.store(true, std::memory_order_relaxed);
        return made.load(std::memory_order_relaxed);
    };
    if (!made.load(std::memory_order_relaxed) && !makeFolder())
        return fail(ErrorCode::Io, u"cannot create block folder"_s, QFile::decodeName(folder));
    if (!synced)
        openRoot();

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
    bool ok = Vorlet::writeAllToFd(fd, block) && (!synced || ::fdatasync(fd) == 0);
    int error = ok ? 0 : errno;
    if (ok) {
        // A new block is in the add's journal before it has its name: on disk at once when it
        // is named now, else by the sync that names it.
        std::shared_ptr<AddJournal> journal;
        {
            const std::lock_guard lock(m_shared->journalMutex);
            journal = m_shared->journal;
        }
        if (journal && named) {
            journal->record(*named);
            if (synced && !journal->flush(true)) {
                ok = false;
                error = EIO;
            }
        }
    }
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
    if (ok && synced && ::rename(temp.constData(), path.constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.constData());
        return fail(ErrorCode::Io, u"cannot store block"_s, QFile::decodeName(path) % u": "_s % systemError(error));
    }
    if (synced)
        return {};
    qsizetype waiting = 0;
    {
        const std::lock_guard lock(m_shared->pendingMutex);
        m_shared->pending.append({temp, path});
        m_shared->pendingBlocks.insert(path);
        waiting = m_shared->pending.size();
    }
    return waiting >= Shared::MaxPending ? syncAll() : Vorlet::Result<>();
}

void BlockStore::markRemoval()
{
    ++m_shared->removals;
    const QByteArray path = m_rootPath + RemovalSuffix;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    struct stat info {};
    if (fd < 0)
        return;
    if (::fstat(fd, &info) == 0) {
        // Later than any mark taken before, even within one tick of the file system's clock.
        struct timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const auto ns = [](const struct timespec &t) { return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
        const std::int64_t when = std::max(ns(now), ns(info.st_mtim) + 1000);
        const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(when / 1'000'000'000), long(when % 1'000'000'000)}};
        ::futimens(fd, times);
    }
    ::close(fd);
}

void BlockStore::openRoot() const
{
    std::call_once(m_shared->rootOpened, [this] {
        m_shared->rootFd = ::open(m_rootPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        m_shared->rootError = m_shared->rootFd < 0 ? errno : 0;
    });
}

Vorlet::Result<> BlockStore::syncAll()
{
    const std::lock_guard syncing(m_shared->syncMutex);
    openRoot();
    QList<std::pair<QByteArray, QByteArray>> named;
    {
        const std::lock_guard lock(m_shared->pendingMutex);
        named.swap(m_shared->pending);
        m_shared->pendingBlocks.clear();
    }
    // One sync of the whole file system puts the data of every block on disk at once, for a
    // fraction of what a sync per block costs; only then do the blocks take their names, and a
    // second sync puts the names there too. The blocks found already stored are covered as well,
    // whoever wrote them.
    const auto syncFileSystem = [this]() -> Vorlet::Result<> {
        if (m_shared->rootFd < 0)
            return fail(ErrorCode::Io, u"cannot store block"_s, m_root % u": "_s % systemError(m_shared->rootError));
#ifdef Q_OS_LINUX
        if (::syncfs(m_shared->rootFd) != 0)
            return fail(ErrorCode::Io, u"cannot store block"_s, m_root % u": "_s % systemError(errno));
#else
        ::sync();
#endif
        return {};
    };
    std::shared_ptr<AddJournal> journal;
    {
        const std::lock_guard lock(m_shared->journalMutex);
        journal = m_shared->journal;
    }
    Vorlet::Result<> result = journal ? journal->flush(false) : Vorlet::Result<>();
    if (result)
        result = syncFileSystem();
    if (!result) {
        for (const auto &[temp, target] : std::as_const(named))
            ::unlink(temp.constData());
        return result;
    }
    // Renames in many folders overlap well; a few threads share them out.
    std::mutex failureMutex;
    const auto rename = [&](qsizetype first, qsizetype step) {
        for (qsizetype i = first; i < named.size(); i += step) {
            const auto &[temp, target] = named[i];
            if (::rename(temp.constData(), target.constData()) == 0)
                continue;
            const QString reason = systemError(errno);
            ::unlink(temp.constData());
            const std::lock_guard lock(failureMutex);
            if (result)
                result = fail(ErrorCode::Io, u"cannot store block"_s, QFile::decodeName(target) % u": "_s % reason);
        }
    };
    const qsizetype threads = std::clamp<qsizetype>(named.size() / 256, 1, RenameThreads);
    std::vector<std::thread> renamers;
    for (qsizetype first = 1; first < threads; ++first)
        renamers.emplace_back(rename, first, threads);
    rename(0, threads);
    for (std::thread &renamer : renamers)
        renamer.join();
    if (result && !named.isEmpty())
        result = syncFileSystem();
    return result;
}

Vorlet::Result<QByteArray> BlockStore::get(const Cid &cid) const
{
    return get(cid, RemovalMark());
}

Vorlet::Result<QByteArray> BlockStore::get(const Cid &cid, const RemovalMark &mark) const
{
    if (auto bytes = inlineBytes(cid))
        return *bytes;
    const std::optional<VerifiedBlocks::Entry> known = m_shared->verified.find(cid.multihash);
    if (known && !known->bytes.isNull()) {
        if (mark.modifiedNs >= 0 && known->vouched == mark)
            return known->bytes;
        if (identityNow(cid) == known->identity) {
            m_shared->verified.vouch(cid.multihash, known->identity, mark);
            return known->bytes;
        }
    }
    const QString path = pathFor(cid);
    std::optional<FileIdentity> identity;
    auto data = readRegularFile(path, MaxBlockSize, &identity);
    if (!data && data.error().code == ErrorCode::NotFound) {
        // A leaf kept as its bytes and what is around them.
        if (const auto wrap = readWrap(cid, &identity)) {
            const QString kept = m_root % u'/'
                                 % QString::fromLatin1(bytesFile(blockFile(Cid{1, Codec::Raw, wrap->rawMultihash}).file));
            auto bytes = readRegularFile(kept, MaxBlockSize);
            if (!bytes && bytes.error().code != ErrorCode::NotFound)
                return fail(ErrorCode::Io, u"cannot read block "_s % cid.toString() % u": "_s % bytes.error().message);
            if (bytes)
                data = wrap->before + *bytes + wrap->after;
        }
    }
    if (!data && data.error().code == ErrorCode::NotFound)
        return fail(ErrorCode::NotFound, u"block was not found locally (offline): "_s + cid.toString());
    if (!data)
        return fail(ErrorCode::Io, u"cannot read block "_s % cid.toString() % u": "_s % data.error().message);
    if (known && identity == known->identity)
        return *data;
    if (sha256Multihash(*data) != cid.multihash)
        return fail(ErrorCode::Io, u"block in storage has different hash than requested"_s, cid.toString());
    if (identity)
        m_shared->verified.insert(cid.multihash, *identity, *data);
    return *data;
}

BlockStore::RemovalMark BlockStore::removalMark() const
{
    // The removals of other processes show in the times of the store's removal file.
    RemovalMark mark;
    mark.removalsHere = m_shared->removals.load();
    const QByteArray path = m_rootPath + RemovalSuffix;
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode)) {
        mark.modifiedNs = std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        mark.changedNs = std::int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    } else if (errno == ENOENT) {
        mark.modifiedNs = mark.changedNs = 0; // nothing removed yet
    }
    return mark;
}

bool BlockStore::completeBelow(const Cid &cid, const RemovalMark &mark) const
{
    const std::lock_guard lock(m_shared->completeMutex);
    return mark.modifiedNs >= 0 && mark == m_shared->completeMark && m_shared->complete.contains(cid.multihash);
}

void BlockStore::setCompleteBelow(const QList<Cid> &cids, const RemovalMark &mark) const
{
    if (mark.modifiedNs < 0)
        return;
    const std::lock_guard lock(m_shared->completeMutex);
    if (!(mark == m_shared->completeMark)) {
        m_shared->complete.clear();
        m_shared->completeMark = mark;
    }
    for (const Cid &cid : cids) {
        if (!isInline(cid))
            m_shared->complete.insert(cid.multihash);
    }
}

QList<Cid> BlockStore::all() const
{
    QList<Cid> out;
    QDirIterator it(m_root, {u"*.data"_s, u"*.wrap"_s}, QDir::Files | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).completeBaseName();
        if (const auto multihash = base32Decode(name.toLatin1()); multihash && name == name.toUpper())
            out.append(Cid{1, Codec::Raw, *multihash});
    }
    return out;
}

Vorlet::Result<QByteArray> BlockStore::head(const Cid &cid, qsizetype size) const
{
    if (auto bytes = inlineBytes(cid))
        return bytes->left(size);
    const QByteArray path = QFile::encodeName(pathFor(cid));
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    const int openError = errno;
    if (fd < 0 && openError == ENOENT && readWrap(cid)) {
        auto block = get(cid);
        if (!block)
            return fail(block.error());
        return block->left(size);
    }
    if (fd < 0 && openError == ENOENT)
        return fail(ErrorCode::NotFound, u"block was not found locally (offline): "_s + cid.toString());
    if (fd < 0)
        return fail(ErrorCode::Io, u"cannot read block "_s % cid.toString() % u": "_s % systemError(openError));
    struct stat info {};
    QByteArray bytes(size, Qt::Uninitialized);
    ssize_t got = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        do
            got = ::pread(fd, bytes.data(), size_t(size), 0);
        while (got < 0 && errno == EINTR);
    }
    const int error = errno;
    ::close(fd);
    if (got < 0)
        return fail(ErrorCode::Io, u"cannot read block "_s % cid.toString() % u": "_s % systemError(error));
    bytes.truncate(got);
    return bytes;
}

void BlockStore::setJournal(std::shared_ptr<AddJournal> journal)
{
    const std::lock_guard lock(m_shared->journalMutex);
    m_shared->journal = std::move(journal);
}

QList<Cid> BlockStore::removeAllBut(const QSet<QByteArray> &kept, std::uint64_t *freed, const std::atomic<bool> *stop,
                                    const QSet<QByteArray> *only)
{
    QList<Cid> removed;
    std::uint64_t bytes = 0;
    if (isSymlink(m_root, "a folder of blocks"))
        return removed;
    const QByteArray root = QFile::encodeName(m_root);
    const auto entries = [](const QByteArray &folder) {
        QList<std::pair<QByteArray, struct stat>> out;
        DIR *dir = ::opendir(folder.constData());
        if (!dir)
            return out;
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            struct stat info {};
            if (name != "." && name != ".." && ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
                out.append({name, info});
        }
        ::closedir(dir);
        return out;
    };
    // A writer's temporary file is named ".put-<process>-<n>"; one whose process has ended is
    // left over from a cut write.
    const auto abandoned = [](const QByteArray &name) {
        if (!name.startsWith(".put-"))
            return false;
        bool ok = false;
        const pid_t writer = pid_t(name.mid(5, name.indexOf('-', 5) - 5).toLong(&ok));
        return ok && writer > 0 && ::kill(writer, 0) != 0 && errno == ESRCH;
    };
    // A block stays when it is kept, or when only some blocks are to go and it is not one of them.
    const auto stays = [&kept, only](const QByteArray &multihash) {
        return kept.contains(multihash) || (only && !only->contains(multihash));
    };
    // The bytes of the leaves that stay, kept as their bytes, stay; the others go, as part of their leaf.
    const auto folders = entries(root);
    bool marked = false;
    QSet<QByteArray> wrapped;
    for (const auto &[folderName, folderInfo] : folders) {
        if (!S_ISDIR(folderInfo.st_mode))
            continue;
        for (const auto &[name, info] : entries(root + '/' + folderName)) {
            if (!S_ISREG(info.st_mode) || !name.endsWith(".wrap"))
                continue;
            const auto multihash = base32Decode(name.chopped(5));
            if (!multihash)
                continue;
            const auto bytes = readRegularFile(QFile::decodeName(root + '/' + folderName + '/' + name), MaxWrapSize);
            if (const auto wrap = bytes ? decodeWrap(*bytes) : std::nullopt; wrap && stays(*multihash))
                wrapped.insert(wrap->rawMultihash);
        }
    }
    for (const auto &[folderName, folderInfo] : folders) {
        if (stop && stop->load())
            break;
        const QByteArray folder = root + '/' + folderName;
        if (S_ISLNK(folderInfo.st_mode)) {
            isSymlink(QFile::decodeName(folder), "a folder of blocks");
            continue;
        }
        if (!S_ISDIR(folderInfo.st_mode))
            continue;
        for (const auto &[name, info] : entries(folder)) {
            const QByteArray path = folder + '/' + name;
            if (S_ISLNK(info.st_mode)) {
                isSymlink(QFile::decodeName(path), "a block");
                continue;
            }
            if (!S_ISREG(info.st_mode))
                continue;
            if (abandoned(name)) {
                ::unlink(path.constData());
                continue;
            }
            const bool leafBytes = name.endsWith(".bytes");
            if (!name.endsWith(".data") && !name.endsWith(".wrap") && !leafBytes)
                continue;
            const QByteArray base = name.chopped(leafBytes ? 6 : 5);
            const auto multihash = base32Decode(base);
            if (!multihash || base != base.toUpper() || (leafBytes ? wrapped.contains(*multihash) : stays(*multihash)))
                continue;
            // Marked before the first block goes as well, so that a collection cut short
            // still shows as a removal to whoever trusts what it found complete before.
            if (!marked) {
                markRemoval();
                marked = true;
            }
            if (::unlink(path.constData()) == 0) {
                if (!leafBytes)
                    removed.append(Cid{1, Codec::Raw, *multihash});
                if (info.st_nlink <= 1)
                    bytes += std::uint64_t(info.st_size); // not a second name of a file that stays
            }
        }
    }
    if (marked)
        markRemoval();
    if (freed)
        *freed = bytes;
    return removed;
}

BlockStore::Stat BlockStore::stat() const
{
    Stat result;
    QDirIterator it(m_root, {u"*.data"_s, u"*.wrap"_s, u"*.bytes"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.endsWith(u".bytes"_s)) {
            result.size += std::uint64_t(it.fileInfo().size());
            ++result.count;
            continue;
        }
        // A leaf's bytes count once, whatever names they have.
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && info.st_nlink == 1)
            result.size += std::uint64_t(info.st_size);
    }
    return result;
}

} // namespace IpfsNode
