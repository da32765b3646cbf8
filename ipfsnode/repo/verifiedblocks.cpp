/*
 * Remembers which block files passed their hash check, so that a later lookup can go by the file's
 * identity. insert() records a check, find() and identityOf() look it up, and vouch() adds a
 * removal mark to a record already there. Each call works on one shard, picked from the multihash,
 * under that shard's lock. A returned identity dates from the check: nothing here looks at the
 * disk.
 */
#include "verifiedblocks.h"

namespace IpfsNode {

VerifiedBlocks::Shard &VerifiedBlocks::shardFor(const QByteArray &multihash) const
{
    // The last byte of a digest is as good as a hash of it.
    const unsigned char last = multihash.isEmpty() ? 0 : static_cast<unsigned char>(multihash.back());
    // The unsigned byte keeps the index in range: 0xff gives 255 % 16 = 15, where a signed -1
    // would give -1.
    return m_shards[last % Shards];
}

std::optional<VerifiedBlocks::Entry> VerifiedBlocks::find(const QByteArray &multihash) const
{
    const Shard &shard = shardFor(multihash);
    const std::lock_guard lock(shard.mutex);
    const auto it = shard.entries.constFind(multihash);
    if (it == shard.entries.cend())
        return std::nullopt;
    // Copied while the lock is held; the bytes are implicitly shared, so a later eviction leaves
    // the caller's copy whole.
    return *it;
}

std::optional<FileIdentity> VerifiedBlocks::identityOf(const QByteArray &multihash) const
{
    const Shard &shard = shardFor(multihash);
    const std::lock_guard lock(shard.mutex);
    const auto it = shard.entries.constFind(multihash);
    if (it == shard.entries.cend())
        return std::nullopt;
    return it->identity;
}

void VerifiedBlocks::vouch(const QByteArray &multihash, const FileIdentity &identity, const BlockStore::RemovalMark &mark)
{
    if (mark.modifiedNs < 0)
        return;
    Shard &shard = shardFor(multihash);
    const std::lock_guard lock(shard.mutex);
    if (const auto it = shard.entries.find(multihash); it != shard.entries.end() && it->identity == identity)
        it->vouched = mark;
}

void VerifiedBlocks::insert(const QByteArray &multihash, const FileIdentity &identity, const QByteArray &bytes)
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // Changed at 10.0 s, a file checked at 11.5 s is left out and one checked at 12.0 s is kept. A
    // change time ahead of the clock gives a negative age and is left out too.
    if (now - std::chrono::nanoseconds(identity.changedNs) < RacyWindow)
        return;
    const bool small = bytes.size() <= SmallBlockBytes;
    const qsizetype size = small ? bytes.size() : 0;
    constexpr qsizetype MaxShardEntries = MaxEntries / Shards;
    constexpr qsizetype MaxShardBytes = MaxBytes / Shards;
    // Each shard may hold 48 MiB / 16 = 3 MiB. A single block has to fit into an emptied shard, or
    // making room could end with the limit still exceeded.
    static_assert(SmallBlockBytes <= MaxShardBytes);
    Shard &shard = shardFor(multihash);
    const std::lock_guard lock(shard.mutex);
    if (const auto old = shard.entries.constFind(multihash); old != shard.entries.cend()) {
        shard.bytes -= old->bytes.size();
        shard.entries.erase(old); // its place in the order is left, and passed over in its turn
    }
    // The files checked longest ago make room.
    while (!shard.order.empty()
           && (qsizetype(shard.order.size()) >= MaxShardEntries || shard.bytes + size > MaxShardBytes)) {
        const QByteArray oldest = std::move(shard.order.front());
        shard.order.pop_front();
        if (const auto old = shard.entries.constFind(oldest); old != shard.entries.cend()) {
            shard.bytes -= old->bytes.size();
            shard.entries.erase(old);
        }
    }
    // A new check starts without a removal mark, even if the entry it replaces had one.
    shard.entries.insert(multihash, Entry{identity, small ? bytes : QByteArray(), {}});
    shard.order.push_back(multihash);
    shard.bytes += size;
}

} // namespace IpfsNode
