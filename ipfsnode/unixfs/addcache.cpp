/*
 * Keeps what adding files and folders gave, so that a later run can find the result for those
 * unchanged. The constructor notes the store's removal mark and the time, then starts load() on
 * another thread; the methods that use the tables first wait for it in loaded(). find() and
 * folder() give a record whose `known` tells whether its blocks were found complete under the
 * current mark. For the others blocksPresent() looks in the store, and confirm() or useFolder()
 * keeps the good answer. encoded() makes the bytes that store() writes and load() reads.
 */
#include "addcache.h"

#include <repo/blockstore.h>
#include "dagpbnode.h"
#include "fileimporter.h"
#include <formats/regularfile.h>
#include <repo/repo.h>


#include <algorithm>
#include <ctime>
#include <optional>
#include <type_traits>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace IpfsNode {

namespace {

// load() tells the formats apart by this text alone, so a change to the order or meaning of the
// fields needs a new one.
constexpr char Magic[] = "add cache 3\n";
// The format before the store's removal mark was kept with the entries: read, all unchecked.
constexpr char MagicWithoutMark[] = "add cache 2\n";

// The cache file: numbers as varints, byte strings after their length.
class CacheWriter
{
public:
    void reserve(qsizetype size) { m_data.reserve(size); }
    void bytes(QByteArrayView bytes) { m_data.append(bytes); }
    // Seven bits to a byte, the lowest first, with the top bit set on all but the last: 300
    // becomes 0xAC 0x02. The cast to char drops the bits above the low eight.
    void number(std::uint64_t value)
    {
        while (value >= 0x80) {
            m_data.append(char(value | 0x80));
            value >>= 7;
        }
        m_data.append(char(value));
    }
    void text(QByteArrayView bytes)
    {
        number(std::uint64_t(bytes.size()));
        m_data.append(bytes);
    }
    void node(const AddedNode &node)
    {
        text(node.cid.bytes());
        number(node.cumulativeSize);
        number(node.fileSize);
    }
    const QByteArray &data() const { return m_data; }

private:
    QByteArray m_data;
};

// Reads what CacheWriter wrote; once anything is out of bounds, `ok` is false and every
// further read answers nothing.
class CacheReader
{
public:
    explicit CacheReader(const QByteArray &data) : m_data(data) {}

    bool ok = true;

    QByteArray bytes(qsizetype size)
    {
        // The size is compared with what is left, not added to m_pos, so a huge one cannot
        // overflow the sum.
        if (!ok || size < 0 || size > m_data.size() - m_pos) {
            ok = false;
            return {};
        }
        const QByteArray part = m_data.sliced(m_pos, size);
        m_pos += size;
        return part;
    }
    std::uint64_t number()
    {
        std::uint64_t value = 0;
        // Shifts run from 0 to 63, ten bytes at most. Data that ends inside a number, or a tenth
        // byte that still announces another, falls through to the failure below.
        for (int shift = 0; ok && shift < 64; shift += 7) {
            if (m_pos >= m_data.size())
                break;
            const auto byte = std::uint8_t(m_data[m_pos++]);
            value |= std::uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return value;
        }
        ok = false;
        return 0;
    }
    QByteArray text()
    {
        const std::uint64_t size = number();
        // Compared while still unsigned: a length beyond the range of qsizetype must not reach
        // bytes() as some other value.
        if (size > std::uint64_t(m_data.size())) {
            ok = false;
            return {};
        }
        return bytes(qsizetype(size));
    }
    std::optional<AddedNode> node()
    {
        const auto cid = Cid::fromBytes(text());
        const std::uint64_t cumulativeSize = number();
        const std::uint64_t fileSize = number();
        if (!ok || !cid)
            return std::nullopt;
        return AddedNode{*cid, cumulativeSize, fileSize};
    }
    // A count of what follows, at most `max`.
    std::optional<qsizetype> count(qsizetype max)
    {
        const std::uint64_t value = number();
        // A value over `max` leaves `ok` true, so callers have to test the result itself. The
        // limit also keeps a damaged file from making load() reserve memory for a count it merely
        // claims.
        if (!ok || value > std::uint64_t(max))
            return std::nullopt;
        return qsizetype(value);
    }
    bool atEnd() const { return ok && m_pos == m_data.size(); }

private:
    // A reference, so the array has to outlive the reader.
    const QByteArray &m_data;
    qsizetype m_pos = 0;
};

std::int64_t nanoseconds(const struct timespec &time)
{
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// Every block below a node of a file several chunks long, down to `depth` more levels.
bool linksPresent(const BlockStore &store, const Cid &cid, int depth)
{
    // A raw block has no links, so being stored is enough; any other block is read and decoded for
    // its links.
    if (cid.codec == Codec::Raw)
        return store.has(cid);
    // Comes after the raw test: starting from 8, eight levels of nodes can be read and raw leaves
    // may still hang below the last. A deeper tree counts as incomplete, which bounds the
    // recursion.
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
    // The modification time can be set back after an edit, but doing so moves the change time, so
    // both are kept.
    return FileState{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), std::int64_t(info.st_size),
                     nanoseconds(info.st_ctim), nanoseconds(info.st_mtim)};
}

AddCache::AddCache(QString path, const BlockStore *store) : m_path(std::move(path))
{
    if (store) {
        const BlockStore::RemovalMark mark = store->removalMark();
        // Without a store, or with a time below zero, m_mark stays unset and no record counts as
        // known. The mark is taken once, here: if blocks are removed during the run, the saved
        // mark no longer equals the store's and the next run checks the entries again.
        if (mark.modifiedNs >= 0 && mark.changedNs >= 0)
            m_mark = std::pair{mark.modifiedNs, mark.changedNs};
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    m_began = nanoseconds(now);
    char cwd[4096];
    // If this fails, relative paths are keyed as they are given.
    if (::getcwd(cwd, sizeof cwd))
        m_workingFolder = QByteArray(cwd) + '/';
    // Started last, since load() reads m_path and m_mark from its own thread.
    m_loading = std::async(std::launch::async, [this] { load(); });
}

void AddCache::loaded() const
{
    // wait() leaves the future valid, so later calls come through here again and return at once.
    if (m_loading.valid())
        m_loading.wait();
}

QByteArray AddCache::keyFor(const QByteArray &localPath, const ImportOptions &options) const
{
    // The options lead the key because the same file gives other CIDs under them. With CID version
    // 1 and raw leaves, "a.txt" in /data becomes "1r/data/a.txt". Paths are not normalized:
    // "./a.txt" has a key of its own and simply misses.
    QByteArray key;
    key += char('0' + options.cidVersion);
    key += options.rawLeaves ? 'r' : 'p';
    if (!localPath.startsWith('/'))
        key += m_workingFolder;
    return key + localPath;
}

std::optional<AddCache::CachedFile> AddCache::find(const QByteArray &localPath, const FileState &state,
                                                   const ImportOptions &options)
{
    loaded();
    const auto found = m_entries.find(keyFor(localPath, options));
    // An entry whose file has changed is left in place but not marked as used, so it gives way
    // first in encoded() unless record() replaces it.
    if (found == m_entries.end() || !(found->state == state))
        return std::nullopt;
    found->used = true;
    return CachedFile{found->node, found->known};
}

void AddCache::confirm(const QByteArray &localPath, const ImportOptions &options)
{
    loaded();
    const auto found = m_entries.find(keyFor(localPath, options));
    // With no mark to save beside it, the finding could not be held against later removals, so
    // `known` stays false.
    if (found != m_entries.end())
        found->known = m_mark.has_value();
}

void AddCache::record(const QByteArray &localPath, const FileState &state, const ImportOptions &options,
                      const AddedNode &node)
{
    loaded();
    // File times are coarse: a file touched this recently could be written again without its times
    // moving, and the entry would then pass for current. It is left out and imported anew next
    // time.
    if (std::max(state.changed, state.modified) >= m_began - SettleTime)
        return;
    m_entries.insert(keyFor(localPath, options), Entry{state, node, true, m_mark.has_value()});
}

bool AddCache::blocksPresent(const BlockStore &store, const AddedNode &node)
{
    // A file of one chunk is that one block; a longer one is a tree a few levels deep.
    if (node.cid.codec == Codec::Raw || node.fileSize <= std::uint64_t(FileImporter::ChunkSize))
        return store.has(node.cid);
    return linksPresent(store, node.cid, 8);
}

QByteArray AddCache::folderDigest(const QList<HamtShard::Entry> &entries)
{
    CacheWriter out;
    // Names and CIDs go in after their lengths, so "ab", "c" and "a", "bc" give different bytes.
    // The order counts too: the same entries in another order give another digest.
    for (const HamtShard::Entry &entry : entries) {
        out.text(entry.name);
        out.text(entry.node.cid.bytes());
        out.number(entry.node.cumulativeSize);
    }
    return sha256(out.data());
}

std::optional<AddCache::FolderRecord> AddCache::folder(const QByteArray &localPath,
                                                       const ImportOptions &options) const
{
    loaded();
    const auto found = m_folders.constFind(keyFor(localPath, options));
    // The digest is not compared here; the caller has to hold record.digest against the folder's
    // present one. Nor is the record marked as used, which is left to useFolder().
    if (found == m_folders.cend())
        return std::nullopt;
    return found->record;
}

void AddCache::useFolder(const QByteArray &localPath, const ImportOptions &options)
{
    loaded();
    const auto found = m_folders.find(keyFor(localPath, options));
    if (found != m_folders.end()) {
        found->used = true;
        found->record.known = m_mark.has_value();
    }
}

bool AddCache::blocksPresent(const BlockStore &store, const FolderRecord &folder)
{
    // An empty list would pass, which is why recordFolder() and load() both refuse one.
    return std::all_of(folder.blocks.cbegin(), folder.blocks.cend(), [&](const Cid &block) { return store.has(block); });
}

void AddCache::recordFolder(const QByteArray &localPath, const QByteArray &digest, const ImportOptions &options,
                            const AddedNode &node, const QList<Cid> &blocks)
{
    loaded();
    if (blocks.isEmpty() || blocks.size() > MaxFolderBlocks)
        return;
    m_folders.insert(keyFor(localPath, options), Folder{FolderRecord{digest, node, blocks, m_mark.has_value()}, true});
}

void AddCache::load()
{
    const auto data = readRegularFile(m_path, MaxFileSize);
    // Here as at each return below, the cache just stays empty: the tables are built aside and
    // moved in together at the end, so a damaged file never leaves half of them.
    if (!data)
        return;
    CacheReader in(*data);
    // sizeof counts the closing zero, hence the - 1. Both texts are 12 bytes long, so one read
    // serves for either; texts of different lengths would need two.
    const QByteArray magic = in.bytes(sizeof Magic - 1);
    const bool withMark = magic == QByteArrayView(Magic, sizeof Magic - 1);
    if (!withMark && magic != QByteArrayView(MagicWithoutMark, sizeof MagicWithoutMark - 1))
        return;
    // Entries found complete under the mark the store still has are known to be; under any
    // other, each is checked again.
    bool sameMark = false;
    if (withMark) {
        const bool saved = in.number() != 0;
        const auto modified = std::int64_t(in.number());
        const auto changed = std::int64_t(in.number());
        sameMark = saved && m_mark && *m_mark == std::pair{modified, changed};
    }
    // The order matters, as && stops at the first false. An old file has no flag to read, so
    // withMark comes first; sameMark comes last because the flag has to be consumed even when the
    // mark differs, or the fields after it would be read out of step.
    const auto knownFlag = [&] { return withMark && in.number() != 0 && sameMark; };
    const std::optional<qsizetype> count = in.count(MaxEntries);
    if (!count)
        return;
    QHash<QByteArray, Entry> entries;
    entries.reserve(*count);
    for (qsizetype i = 0; i < *count; ++i) {
        const QByteArray key = in.text();
        FileState state;
        state.device = in.number();
        state.inode = in.number();
        state.size = std::int64_t(in.number());
        state.changed = std::int64_t(in.number());
        state.modified = std::int64_t(in.number());
        const auto node = in.node();
        const bool known = knownFlag();
        if (!in.ok || !node)
            return;
        // Not used until this run asks for it.
        entries.insert(key, Entry{state, *node, false, known});
    }
    const std::optional<qsizetype> folderCount = in.count(MaxEntries);
    if (!folderCount)
        return;
    QHash<QByteArray, Folder> folders;
    folders.reserve(*folderCount);
    for (qsizetype i = 0; i < *folderCount; ++i) {
        const QByteArray key = in.text();
        Folder folder;
        FolderRecord &record = folder.record;
        record.digest = in.text();
        const auto node = in.node();
        const std::optional<qsizetype> blockCount = in.count(MaxFolderBlocks);
        if (!node || !blockCount || *blockCount == 0)
            return;
        record.node = *node;
        record.blocks.reserve(*blockCount);
        for (qsizetype b = 0; b < *blockCount; ++b) {
            const auto block = Cid::fromBytes(in.text());
            if (!in.ok || !block)
                return;
            record.blocks.append(*block);
        }
        record.known = knownFlag();
        if (!in.ok)
            return;
        folders.insert(key, std::move(folder));
    }
    if (!in.atEnd())
        return;
    m_entries = std::move(entries);
    m_folders = std::move(folders);
}

Vorlet::Result<> AddCache::save() const
{
    return store(encoded());
}

Vorlet::Result<> AddCache::store(const QByteArray &encoded) const
{
    return writeAtomically(m_path, encoded);
}

QByteArray AddCache::encoded() const
{
    loaded();
    // Entries of files and folders this add saw come first; the others, of files elsewhere, as
    // long as there is room for them.
    const auto kept = [](const auto &entries) {
        // Room is what the used entries leave. If the limit were 5, with 3 used and 4 others, room
        // would be 2: the three are kept wherever they come in the hash's order, along with the
        // first two others.
        qsizetype room = MaxEntries;
        for (const auto &entry : entries)
            room -= entry.used ? 1 : 0;
        QList<typename std::decay_t<decltype(entries)>::const_iterator> chosen;
        for (auto it = entries.cbegin(); it != entries.cend() && chosen.size() < MaxEntries; ++it) {
            // The || spares room for a used entry; only the others count it down. Should the used
            // ones alone exceed the limit, the size test in the loop stops them.
            if (it->used || room-- > 0)
                chosen.append(it);
        }
        return chosen;
    };
    const auto files = kept(m_entries);
    const auto folders = kept(m_folders);
    CacheWriter out;
    // A rough guess at the bytes for each entry; if it is too low, the array just grows.
    out.reserve(files.size() * 160 + folders.size() * 200);
    out.bytes(QByteArrayView(Magic, sizeof Magic - 1));
    // With no mark, zeros still take the place of the two times, since load() reads all three
    // numbers whatever the first says.
    out.number(m_mark ? 1 : 0);
    out.number(m_mark ? std::uint64_t(m_mark->first) : 0);
    out.number(m_mark ? std::uint64_t(m_mark->second) : 0);
    out.number(std::uint64_t(files.size()));
    // Fields go out in the order in which load() reads them; nothing in the file names them.
    for (const auto &it : files) {
        const FileState &state = it->state;
        out.text(it.key());
        for (const std::uint64_t value : {state.device, state.inode, std::uint64_t(state.size),
                                          std::uint64_t(state.changed), std::uint64_t(state.modified)})
            out.number(value);
        out.node(it->node);
        // True only for blocks found complete under the mark written above: load() clears it when
        // the marks differ, and the other methods set it from m_mark.
        out.number(it->known ? 1 : 0);
    }
    out.number(std::uint64_t(folders.size()));
    for (const auto &it : folders) {
        out.text(it.key());
        const FolderRecord &record = it->record;
        out.text(record.digest);
        out.node(record.node);
        out.number(std::uint64_t(record.blocks.size()));
        for (const Cid &block : record.blocks)
            out.text(block.bytes());
        out.number(record.known ? 1 : 0);
    }
    return out.data();
}

} // namespace IpfsNode
