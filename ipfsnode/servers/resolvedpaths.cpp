/*
 * Remembers where walked paths led. keyOf() joins a root and its segments into a key, insert()
 * keeps the way under it, and find() gives it back while the caller's removal mark equals the one
 * kept beside it. An empty key stands for a path not to be kept, which find() and insert() both
 * turn away.
 */
#include "resolvedpaths.h"

namespace IpfsNode {

QByteArray ResolvedPaths::keyOf(const Cid &root, const QList<QByteArray> &segments)
{
    // A segment holds no slash, so the joined segments tell the path, empty ones included.
    QByteArray key = root.bytes();
    for (const QByteArray &segment : segments) {
        if (segment.contains('/'))
            return {};
        key += '/';
        key += segment;
        if (key.size() > LongestKey)
            return {};
    }
    return key;
}

std::optional<ResolvedPaths::Way> ResolvedPaths::find(const QByteArray &key, const BlockStore::RemovalMark &mark) const
{
    if (key.isEmpty())
        return std::nullopt;
    const Shard &shard = shardFor(key);
    const std::lock_guard lock(shard.mutex);
    const auto it = shard.ways.constFind(key);
    if (it == shard.ways.cend() || !(it->mark == mark))
        return std::nullopt;
    return it->way;
}

void ResolvedPaths::insert(const QByteArray &key, Way way, const BlockStore::RemovalMark &mark)
{
    if (key.isEmpty() || mark.modifiedNs < 0)
        return;
    Shard &shard = shardFor(key);
    const std::lock_guard lock(shard.mutex);
    // Replacing a key already held clears nothing; a new key does once its shard has 16384 / 16 =
    // 1024 ways.
    if (shard.ways.size() >= MaxEntries / Shards && !shard.ways.contains(key))
        shard.ways.clear();
    shard.ways.insert(key, Kept{std::move(way), mark});
}

} // namespace IpfsNode
