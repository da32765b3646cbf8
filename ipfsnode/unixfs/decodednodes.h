#pragma once

#include "unixfsnode.h"

#include <QByteArray>
#include <QHash>

#include <mutex>
#include <optional>

namespace IpfsNode {

// UnixFS nodes decoded lately, by the multihash of their block, shared by every reader in the
// process: a folder or a file's root that every request walks through is decoded once. A block's
// bytes are those its multihash names, so its decoded node never changes; whether the block is
// still stored is for the caller to ask first. Holds nodes of blocks up to `MaxBlockBytes`, at
// most `MaxEntries` of them and about `MaxBytes` in all, and starts over when either is full.
class DecodedNodes final
{
public:
    static constexpr qsizetype MaxEntries = 4096;
    static constexpr qsizetype MaxBytes = 16 << 20;
    static constexpr qsizetype MaxBlockBytes = 1 << 20;

    static DecodedNodes &shared();

    std::optional<UnixFsNode> find(const QByteArray &multihash) const;
    // `blockSize` is the size of the block the node was decoded from.
    void insert(const QByteArray &multihash, const UnixFsNode &node, qsizetype blockSize);

private:
    mutable std::mutex m_mutex;
    QHash<QByteArray, UnixFsNode> m_nodes;
    qsizetype m_bytes = 0;
};

} // namespace IpfsNode
