#include "addcache.h"

#include <repo/blockstore.h>
#include "dagpbnode.h"
#include "fileimporter.h"
#include <formats/regularfile.h>
#include <repo/repo.h>

#include <QDataStream>
#include <QIODevice>

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace IpfsNode {

namespace {

constexpr char Magic[] = "add cache 1";

std::int64_t nanoseconds(const struct timespec &time)
{
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Every block below a node of a file several chunks long, down to `depth` more levels.
bool linksPresent(const BlockStore &store, const Cid &cid, int depth)
{
    if (cid.codec == Codec::Raw)
        return store.has(cid);
    if (depth == 0)
        return false;
    const auto block = store.get(cid);
    if (!block)
        return false;
    const auto node = DagPbNode::decode(*block);
    if (!node)
        return false;
    for (const DagPbLink &link : node->links) {
        const auto child = Cid::fromBytes(link.hash);
        if (!child || !linksPresent(store, *child, depth - 1))
            return false;
    }
    return true;
}

} // namespace

AddCache::FileState AddCache::FileState::of(const struct stat &info)
{
    return FileState{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), std::int64_t(info.st_size),
                     nanoseconds(info.st_ctim), nanoseconds(info.st_mtim)};
}

AddCache::AddCache(QString path) : m_path(std::move(path))
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    m_began = nanoseconds(now);
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd))
        m_workingFolder = QByteArray(cwd) + '/';
    load();
}

QByteArray AddCache::keyFor(const QByteArray &localPath, const ImportOptions &options) const
{
    QByteArray key;
    key += char('0' + options.cidVersion);
    key += options.rawLeaves ? 'r' : 'p';
    if (!localPath.startsWith('/'))
        key += m_workingFolder;
    return key + localPath;
}

std::optional<AddedNode> AddCache::find(const QByteArray &localPath, const FileState &state,
                                        const ImportOptions &options)
{
    const auto found = m_entries.find(keyFor(localPath, options));
    if (found == m_entries.end() || !(found->state == state))
        return std::nullopt;
    found->used = true;
    return found->node;
}

void AddCache::record(const QByteArray &localPath, const FileState &state, const ImportOptions &options,
                      const AddedNode &node)
{
    if (std::max(state.changed, state.modified) >= m_began - SettleTime)
        return;
    m_entries.insert(keyFor(localPath, options), Entry{state, node, true});
}

bool AddCache::blocksPresent(const BlockStore &store, const AddedNode &node)
{
    // A file of one chunk is that one block; a longer one is a tree a few levels deep.
    if (node.cid.codec == Codec::Raw || node.fileSize <= std::uint64_t(FileImporter::ChunkSize))
        return store.has(node.cid);
    return linksPresent(store, node.cid, 8);
}

void AddCache::load()
{
    const auto data = readRegularFile(m_path, MaxFileSize);
    if (!data)
        return;
    QDataStream in(*data);
    QByteArray magic;
    quint32 count = 0;
    in >> magic >> count;
    if (in.status() != QDataStream::Ok || magic != Magic || count > quint32(MaxEntries))
        return;
    QHash<QByteArray, Entry> entries;
    entries.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        QByteArray key;
        QByteArray cid;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 changed = 0;
        qint64 modified = 0;
        quint64 cumulativeSize = 0;
        quint64 fileSize = 0;
        in >> key >> device >> inode >> size >> changed >> modified >> cid >> cumulativeSize >> fileSize;
        const auto parsed = Cid::fromBytes(cid);
        if (in.status() != QDataStream::Ok || !parsed)
            return;
        entries.insert(key, Entry{FileState{device, inode, size, changed, modified},
                                  AddedNode{*parsed, cumulativeSize, fileSize}, false});
    }
    m_entries = std::move(entries);
}

Vorlet::Result<> AddCache::save() const
{
    // Entries of files this add saw come first; the others, of files elsewhere, as long as
    // there is room for them.
    qsizetype room = MaxEntries;
    for (const Entry &entry : m_entries)
        room -= entry.used ? 1 : 0;
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    qsizetype kept = 0;
    out << QByteArray(Magic) << quint32(0);
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (!it->used && room-- <= 0)
            continue;
        if (kept == MaxEntries)
            break;
        ++kept;
        const FileState &state = it->state;
        out << it.key() << quint64(state.device) << quint64(state.inode) << qint64(state.size)
            << qint64(state.changed) << qint64(state.modified) << it->node.cid.bytes()
            << quint64(it->node.cumulativeSize) << quint64(it->node.fileSize);
    }
    out.device()->seek(0);
    out << QByteArray(Magic) << quint32(kept);
    return writeAtomically(m_path, data);
}

} // namespace IpfsNode
