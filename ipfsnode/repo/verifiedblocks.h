#pragma once

#include <formats/regularfile.h>

#include <QByteArray>
#include <QHash>

#include <chrono>
#include <mutex>
#include <optional>

namespace IpfsNode {

// The block files whose bytes were checked against their multihash, each with the identity the
// file had then, and the bytes themselves for small blocks: a file found again with the same
// identity holds the same bytes and needs no new hash (and, when small, no new read). A file
// changed in place changes its change time; one checked within `RacyWindow` of its last change
// is not kept, since a write in the same clock tick would not show. Holds at most `MaxEntries`
// files and `MaxBytes` of small blocks, and starts over when either is full.
class VerifiedBlocks
{
public:
    static constexpr qsizetype MaxEntries = 32768;
    // Up to the blocks of files as they are cut (256 KiB), so that the parts of a file many
    // clients read are read from disk once.
    static constexpr qsizetype SmallBlockBytes = 256 * 1024;
    static constexpr qsizetype MaxBytes = 48 << 20;
    static constexpr std::chrono::seconds RacyWindow{2};

    struct Entry
    {
        FileIdentity identity;
        QByteArray bytes; // null for a block over SmallBlockBytes
    };

    std::optional<Entry> find(const QByteArray &multihash) const;
    void insert(const QByteArray &multihash, const FileIdentity &identity, const QByteArray &bytes);

private:
    mutable std::mutex m_mutex;
    QHash<QByteArray, Entry> m_entries;
    qsizetype m_bytes = 0;
};

} // namespace IpfsNode
