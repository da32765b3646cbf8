#pragma once

#include "blockstore.h"

#include <formats/regularfile.h>

#include <QByteArray>
#include <QHash>

#include <array>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>

namespace IpfsNode {

// The block files whose bytes were checked against their multihash, each with the identity the
// file had then, and the bytes themselves for small blocks: a file found again with the same
// identity holds the same bytes and needs no new hash (and, when small, no new read). A file
// changed in place changes its change time; one checked within `RacyWindow` of its last change
// is not kept, since a write in the same clock tick would not show. Holds at most `MaxEntries`
// files and `MaxBytes` of small blocks; past either, the files checked longest ago make room.
// A file may also be vouched for as of a removal mark: found as checked after the mark was
// taken, so that while the store's mark is the same it is still there, and a reader that took
// that mark needs no look at the file. Kept in shards of their own lock, so that readers on many
// processors seldom wait.
class VerifiedBlocks
{
public:
    static constexpr qsizetype MaxEntries = 65536;
    // Up to the blocks of files as they are cut (256 KiB), so that the parts of a file many
    // clients read are read from disk once.
    static constexpr qsizetype SmallBlockBytes = 256 * 1024;
    static constexpr qsizetype MaxBytes = 48 << 20;
    static constexpr std::chrono::seconds RacyWindow{2};

    struct Entry
    {
        FileIdentity identity;
        QByteArray bytes; // null for a block over SmallBlockBytes
        BlockStore::RemovalMark vouched; // none (modifiedNs < 0) until vouch()
    };

    std::optional<Entry> find(const QByteArray &multihash) const;
    // The identity alone, without taking a share of the bytes: what a check that the file is
    // unchanged needs.
    std::optional<FileIdentity> identityOf(const QByteArray &multihash) const;
    void insert(const QByteArray &multihash, const FileIdentity &identity, const QByteArray &bytes);
    // The file of `multihash`, found with `identity` after `mark` was taken, is as it was checked.
    void vouch(const QByteArray &multihash, const FileIdentity &identity, const BlockStore::RemovalMark &mark);

private:
    static constexpr int Shards = 16;
    struct Shard
    {
        mutable std::mutex mutex;
        QHash<QByteArray, Entry> entries;
        std::deque<QByteArray> order; // the multihashes, first checked first
        qsizetype bytes = 0;
    };
    Shard &shardFor(const QByteArray &multihash) const;

    mutable std::array<Shard, Shards> m_shards;
};

} // namespace IpfsNode
