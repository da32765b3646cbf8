#pragma once

#include "cid.h"

#include <platform/result.h>

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

namespace IpfsNode {

// Blocks as files under <repo>/blocks/<two chars>/<base32 multihash>, keyed by multihash so
// version 0 and 1 identifiers of one block share the file. Each block is written to a temporary
// file, synced and renamed into place, so a killed process or a crash never leaves a partial
// block behind.
class BlockStore
{
public:
    // No block this node writes comes near this; a larger file is not a block.
    static constexpr qint64 MaxBlockSize = 8 << 20;

    explicit BlockStore(QString root);

    // Writes the block, synced before it takes its name; a damaged copy on disk is replaced.
    Vorlet::Result<> put(const Cid &cid, QByteArrayView block);
    // From here on the syncs of put() run on workers and overlap, which makes a large import
    // several times faster; finishWrites() waits until every block is in place and gives the
    // first failure. Blocks are visible once named.
    void beginWriteBehind();
    Vorlet::Result<> finishWrites();
    Vorlet::Result<QByteArray> get(const Cid &cid) const;
    bool has(const Cid &cid) const;

    // Every block on disk, named by its multihash as a raw version 1 identifier (the store
    // does not know the codec), in no particular order.
    QList<Cid> all() const;

    struct Stat
    {
        std::uint64_t size = 0;
        std::uint64_t count = 0;
    };
    Stat stat() const;

private:
    QString pathFor(const Cid &cid) const;

    struct WriteBehind;

    QString m_root;
    std::shared_ptr<WriteBehind> m_writeBehind;
};

} // namespace IpfsNode
