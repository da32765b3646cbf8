/*
 * Resolves paths, lists folders and reads file ranges from the blocks in the store. The public
 * operations go through load(), which decodes a dag-pb block with its UnixFS message, or straight
 * to readBlock() for raw leaves. Two caches shorten this: the last block read, kept behind a
 * mutex, and the decoded nodes in a shared DecodedNodes. Plain and sharded folders give the same
 * kind of result; for the sharded ones HamtShard does the walking and calls back into load().
 * checkComplete() stands apart, as it follows dag-pb links without looking at the UnixFS data.
 */
#include "unixfsreader.h"

#include "decodednodes.h"
#include "hamtshard.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

UnixFsReader::UnixFsReader(const BlockStore &store) : m_store(store) {}

UnixFsReader::UnixFsReader(const BlockStore &store, const BlockStore::RemovalMark &mark) : m_store(store), m_mark(mark) {}

// Remembers just the last block, by multihash, so CIDs that differ only in version or codec share
// it. The lock is not held while the store is read: threads do not wait for each other's reads,
// and the one that finishes last fills the slot.
Vorlet::Result<QByteArray> UnixFsReader::readBlock(const Cid &cid) const
{
    {
        const std::lock_guard lock(m_recent->mutex);
        if (m_recent->cid && m_recent->cid->multihash == cid.multihash)
            return m_recent->bytes;
    }
    auto bytes = m_store.get(cid, m_mark);
    if (bytes) {
        const std::lock_guard lock(m_recent->mutex);
        m_recent->cid = cid;
        m_recent->bytes = *bytes;
    }
    return bytes;
}

Vorlet::Result<UnixFsReader::Loaded> UnixFsReader::load(const Cid &cid) const
{
    if (cid.codec != Codec::DagPb)
        return fail(ErrorCode::Unsupported, u"not a UnixFS node: "_s + cid.toString());
    // The block is read even when its node is known: it may have been removed since.
    auto block = readBlock(cid);
    if (!block)
        return fail(block.error());
    DecodedNodes &decoded = DecodedNodes::shared();
    if (auto known = decoded.find(cid.multihash))
        return std::move(*known);
    auto node = DagPbNode::decode(*block);
    if (!node || !node->data)
        return fail(ErrorCode::Parse, u"failed to decode dag-pb node "_s + cid.toString());
    auto data = UnixFsData::decode(*node->data);
    if (!data)
        return fail(ErrorCode::Parse, u"failed to decode UnixFS data of "_s + cid.toString());
    Loaded loaded{std::move(*node), std::move(*data)};
    // Worked out once and kept with the cached node, so that each later child() can search by
    // halves. Equal names side by side still count as sorted.
    loaded.linksByName = std::is_sorted(loaded.node.links.cbegin(), loaded.node.links.cend(),
                                        [](const DagPbLink &a, const DagPbLink &b) { return a.name < b.name; });
    decoded.insert(cid.multihash, loaded, block->size());
    return loaded;
}

// A raw block is a file of its own length. Folders report size 0, symlinks the length of their
// target, and a file node without a recorded size the length of its inline data.
Vorlet::Result<UnixFsReader::Entry> UnixFsReader::stat(const Cid &cid) const
{
    if (cid.codec == Codec::Raw) {
        auto block = readBlock(cid);
        if (!block)
            return fail(block.error());
        return Entry{cid, Kind::File, std::uint64_t(block->size())};
    }
    const auto loaded = load(cid);
    if (!loaded)
        return fail(loaded.error());
    switch (loaded->data.type) {
    case UnixFsData::Directory:
    case UnixFsData::HamtShard:
        return Entry{cid, Kind::Directory, 0};
    case UnixFsData::Symlink:
        return Entry{cid, Kind::Symlink, std::uint64_t(loaded->data.data.value_or(QByteArray()).size())};
    case UnixFsData::File:
    case UnixFsData::Raw:
        return Entry{cid, Kind::File,
                     loaded->data.fileSize.value_or(std::uint64_t(loaded->data.data.value_or(QByteArray()).size()))};
    default:
        return fail(ErrorCode::Unsupported, u"unsupported UnixFS node type"_s);
    }
}

// Gives nullopt for a missing name as well as for a folder that cannot be loaded; walk() tells the
// two apart. `read` receives the sub-shards loaded on the way, not `directory` itself.
std::optional<Cid> UnixFsReader::child(const Cid &directory, const QByteArray &name, QList<Cid> *read) const
{
    const auto loaded = load(directory);
    if (!loaded)
        return std::nullopt;
    std::optional<DagPbLink> link;
    if (loaded->data.type == UnixFsData::Directory) {
        // Of links of the same name, the last one counts.
        const QList<DagPbLink> &links = loaded->node.links;
        if (loaded->linksByName) {
            // Finds the first link past the name, so the one before it is the last of any equal
            // ones. For "b" among a, b, b, c it stops at c and the second b is taken.
            const auto after = std::upper_bound(links.cbegin(), links.cend(), name,
                                                [](const QByteArray &n, const DagPbLink &l) { return n < l.name; });
            if (after != links.cbegin() && std::prev(after)->name == name)
                link = *std::prev(after);
        } else {
            for (const DagPbLink &l : links)
                if (l.name == name)
                    link = l;
        }
    } else if (loaded->data.type == UnixFsData::HamtShard) {
        link = HamtShard::find(loaded->node, name, [this, read](const QByteArray &bytes) -> std::optional<DagPbNode> {
            const auto cid = Cid::fromBytes(bytes);
            if (!cid)
                return std::nullopt;
            const auto sub = load(*cid);
            if (sub && read)
                read->append(*cid);
            return sub ? std::optional(sub->node) : std::nullopt;
        });
    }
    if (!link)
        return std::nullopt;
    return Cid::fromBytes(link->hash);
}

// `visited` gets the root and each node the path resolves to; `read` gets the folders searched,
// with their sub-shards. Empty segments are skipped, so "a//b" resolves like "a/b".
Vorlet::Result<Cid> UnixFsReader::walk(const Cid &root, const QList<QByteArray> &segments,
                                       QList<Cid> *visited, QList<Cid> *read) const
{
    Cid current = root;
    if (visited)
        visited->append(root);
    for (const QByteArray &segment : segments) {
        if (segment.isEmpty())
            continue;
        // Recorded before the lookup, so that a failed walk also tells which blocks its answer
        // came from.
        if (read)
            read->append(current);
        const auto next = child(current, segment, read);
        if (!next) {
            // child() gave no reason, so the node is loaded again: a dag-pb node that fails to
            // load reports its own error. For other codecs, such as a raw file in mid-path, the
            // answer is that there is no such link.
            if (auto ok = load(current); !ok && current.codec == Codec::DagPb)
                return fail(ok.error());
            return fail(ErrorCode::NotFound, u"no link named \""_s % QString::fromUtf8(segment)
                                                 % u"\" under "_s % current.toString());
        }
        current = *next;
        if (visited)
            visited->append(current);
    }
    return current;
}

Vorlet::Result<QList<DagPbLink>> UnixFsReader::list(const Cid &directory, qsizetype maxEntries, bool *truncated) const
{
    // Cleared first, so the caller finds a defined value after a failure too.
    if (truncated)
        *truncated = false;
    const auto loaded = load(directory);
    if (!loaded)
        return fail(loaded.error());
    if (loaded->data.type == UnixFsData::Directory) {
        if (truncated)
            *truncated = loaded->node.links.size() > maxEntries;
        // A plain folder keeps the order and any repeated names of its node.
        return loaded->node.links.mid(0, maxEntries);
    }
    if (loaded->data.type != UnixFsData::HamtShard)
        return fail(ErrorCode::Invalid, u"not a directory"_s);
    auto listing = HamtShard::list(
        loaded->node,
        [this](const QByteArray &bytes) -> std::optional<DagPbNode> {
            const auto cid = Cid::fromBytes(bytes);
            if (!cid)
                return std::nullopt;
            const auto sub = load(*cid);
            return sub ? std::optional(sub->node) : std::nullopt;
        },
        maxEntries);
    if (!listing)
        return fail(ErrorCode::Parse, u"malformed sharded directory"_s);
    if (truncated)
        *truncated = listing->truncated;
    // The tree yields entries in hash order. Sorting comes after the limit, so a truncated listing
    // holds the first entries met in the tree, not the first by name.
    std::sort(listing->links.begin(), listing->links.end(),
              [](const DagPbLink &a, const DagPbLink &b) { return a.name < b.name; });
    return listing->links;
}

// Offsets are relative to the node given, so the recursion passes each child a range counted from
// that child's start. A range that begins past the end succeeds without calling the sink; a sink
// that returns false ends the whole read as Cancelled.
Vorlet::Result<> UnixFsReader::read(const Cid &file, std::uint64_t offset, std::uint64_t length,
                                    const Sink &sink) const
{
    if (length == 0)
        return {};
    if (file.codec == Codec::Raw) {
        auto block = readBlock(file);
        if (!block)
            return fail(block.error());
        if (offset < std::uint64_t(block->size())) {
            const auto n = std::min<std::uint64_t>(length, std::uint64_t(block->size()) - offset);
            if (!sink(block->constData() + offset, qsizetype(n)))
                return fail(ErrorCode::Cancelled, u"read stopped"_s);
        }
        return {};
    }
    const auto loaded = load(file);
    if (!loaded)
        return fail(loaded.error());
    if (loaded->data.type != UnixFsData::File && loaded->data.type != UnixFsData::Raw)
        return fail(ErrorCode::Invalid, u"not a file"_s);
    std::uint64_t position = 0;
    const QByteArray inline_ = loaded->data.data.value_or(QByteArray());
    const std::uint64_t end = offset + length;
    if (!inline_.isEmpty() && offset < std::uint64_t(inline_.size())) {
        const auto n = std::min<std::uint64_t>(end, std::uint64_t(inline_.size())) - offset;
        if (!sink(inline_.constData() + offset, qsizetype(n)))
            return fail(ErrorCode::Cancelled, u"read stopped"_s);
    }
    // Inline data precedes the children, so the first link's bytes start right after it.
    position = std::uint64_t(inline_.size());
    // The loop below indexes the sizes by link number, so the counts must agree before it starts.
    if (loaded->node.links.size() != loaded->data.blockSizes.size() && !loaded->node.links.isEmpty())
        return fail(ErrorCode::Parse, u"file node has mismatched block sizes"_s);
    for (qsizetype i = 0; i < loaded->node.links.size() && position < end; ++i) {
        const std::uint64_t size = loaded->data.blockSizes[i];
        // Children that end at or before the offset are passed over without being loaded. With
        // blocks of 262144 and a read of 300000 bytes at 300000, the first is skipped, the second
        // gives 224288 bytes from 37856 on, and the third its first 75712.
        if (position + size > offset) {
            const auto childCid = Cid::fromBytes(loaded->node.links[i].hash);
            if (!childCid)
                return fail(ErrorCode::Parse, u"bad link in file node"_s);
            const std::uint64_t from = offset > position ? offset - position : 0;
            const std::uint64_t to = std::min(end - position, size);
            if (auto ok = read(*childCid, from, to - from, sink); !ok)
                return ok;
        }
        position += size;
    }
    return {};
}

Vorlet::Result<> UnixFsReader::checkComplete(const Cid &root) const
{
    // Each block once, however often it is linked, and without recursion: a few blocks linked
    // over and over, or a chain of many, cost their number of blocks, not the paths through them.
    // What an earlier check found whole is not read again.
    const BlockStore::RemovalMark mark = m_store.removalMark();
    QSet<QByteArray> seen{root.bytes()};
    QList<Cid> pending{root};
    QList<Cid> walked;
    while (!pending.isEmpty()) {
        const Cid cid = pending.takeLast();
        // Skips this block with all that lies below it; it is not added to `walked` either.
        if (m_store.completeBelow(cid, mark))
            continue;
        walked.append(cid);
        if (!m_store.has(cid))
            return fail(ErrorCode::NotFound, u"block was not found locally (offline): "_s + cid.toString());
        // Other codecs have no links to follow here, so their presence is enough and they are not
        // read.
        if (cid.codec != Codec::DagPb)
            continue;
        auto block = readBlock(cid);
        if (!block)
            return fail(block.error());
        const auto node = DagPbNode::decode(*block);
        if (!node)
            return fail(ErrorCode::Parse, u"failed to decode dag-pb node "_s + cid.toString());
        // Last first onto the stack, so the first link is looked at first.
        for (auto link = node->links.crbegin(); link != node->links.crend(); ++link) {
            const auto child = Cid::fromBytes(link->hash);
            if (!child)
                return fail(ErrorCode::Parse, u"bad link in "_s + cid.toString());
            // Marked when pushed, not when taken off, so a block linked twice from one node is on
            // the stack just once.
            if (!seen.contains(link->hash)) {
                seen.insert(link->hash);
                pending.append(*child);
            }
        }
    }
    // Reached only when the stack has run empty. Each failure returns earlier, so a partial walk
    // records nothing as complete.
    m_store.setCompleteBelow(walked, mark);
    return {};
}

} // namespace IpfsNode
