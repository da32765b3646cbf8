#pragma once

#include <formats/cid.h>
#include <repo/blockstore.h>

#include <QByteArray>
#include <QHash>
#include <QList>

#include <array>
#include <mutex>
#include <optional>

namespace IpfsNode {

// The ways down from a root to the targets of paths walked lately, by the root's identifier and
// the path's segments: below a CID a path leads to the same target for as long as the blocks on
// the way are stored, which the store's removal mark vouches for (a way found before a removal
// is walked again). Holds at most `MaxEntries` ways, in shards of their own lock; a full shard
// starts over.
class ResolvedPaths final
{
public:
    struct Way
    {
        Cid target;
        QList<Cid> visited;     // each step, the root first
        QByteArray visitedText; // their identifiers as text, comma-separated
    };

    static constexpr qsizetype MaxEntries = 16384;
    // A path of more segments, or longer, is walked each time.
    static constexpr qsizetype LongestKey = 2048;

    // The key of the path below `root`; empty when it is too long to keep.
    static QByteArray keyOf(const Cid &root, const QList<QByteArray> &segments);

    std::optional<Way> find(const QByteArray &key, const BlockStore::RemovalMark &mark) const;
    // Keeps a way found walking from `mark`; a mark the store could not tell keeps nothing.
    void insert(const QByteArray &key, Way way, const BlockStore::RemovalMark &mark);

private:
    static constexpr int Shards = 16;
    struct Kept
    {
        Way way;
        BlockStore::RemovalMark mark;
    };
    struct Shard
    {
        mutable std::mutex mutex;
        QHash<QByteArray, Kept> ways;
    };
    Shard &shardFor(const QByteArray &key) const { return m_shards[qHash(key) % Shards]; }

    mutable std::array<Shard, Shards> m_shards;
};

} // namespace IpfsNode
