#pragma once

#include <repo/blockstore.h>
#include <formats/cid.h>

#include <platform/result.h>

#include <QByteArray>
#include <QList>
#include <QSet>

#include <optional>

namespace IpfsNode {

// The DAG below one root as a CARv1, piece by piece: first the header naming the root, then one
// section (length, identifier, block) for every block in depth-first order, each block once.
// Only what the next piece needs is held, so any DAG streams in little memory.
class CarStream
{
public:
    CarStream(BlockStore blocks, const Cid &root);
    // The DAG below `target`, reached from `root` through the blocks of `path` (the root first),
    // which come before it: the header names `root`, so the way down can be checked from it.
    CarStream(BlockStore blocks, const Cid &root, const QList<Cid> &path, const Cid &target);

    // The next piece, nothing after the last one; fails on a missing or damaged block.
    Vorlet::Result<std::optional<QByteArray>> next();

    // Every block sent so far is still as it was read.
    bool sentUnchanged() const;

    // The header alone: DAG-CBOR {"roots": [root], "version": 1} after its length.
    static QByteArray header(const Cid &root);

private:
    // The block of `cid` unless it was sent already (then nothing), marked as sent.
    Vorlet::Result<std::optional<QByteArray>> unsentBlock(const Cid &cid);

    BlockStore m_blocks;
    Cid m_root;
    bool m_headerSent = false;
    QList<Cid> m_path;    // sent first, in order, without what they link to
    QList<Cid> m_pending; // a stack: the next block to send is last
    QSet<QByteArray> m_sent;
};

} // namespace IpfsNode
