/*
 * Keeps decoded nodes in one process-wide map beside a running estimate of their bytes, both
 * guarded by one mutex.
 */
#include "decodednodes.h"

namespace IpfsNode {

namespace {

// What a node costs beyond its block: the lists, and each link's two arrays.
qsizetype footprint(const UnixFsNode &node, qsizetype blockSize)
{
    return blockSize + 128 + node.node.links.size() * qsizetype(sizeof(DagPbLink) + 64)
           + node.data.blockSizes.size() * qsizetype(sizeof(std::uint64_t));
}

} // namespace

DecodedNodes &DecodedNodes::shared()
{
    static DecodedNodes nodes;
    return nodes;
}

std::optional<UnixFsNode> DecodedNodes::find(const QByteArray &multihash) const
{
    const std::lock_guard lock(m_mutex);
    const auto it = m_nodes.constFind(multihash);
    if (it == m_nodes.cend())
        return std::nullopt;
    return *it;
}

void DecodedNodes::insert(const QByteArray &multihash, const UnixFsNode &node, qsizetype blockSize)
{
    if (blockSize > MaxBlockBytes)
        return;
    const qsizetype bytes = footprint(node, blockSize);
    const std::lock_guard lock(m_mutex);
    // Two readers can miss and decode the same block; counting its bytes twice would inflate the
    // total.
    if (m_nodes.contains(multihash))
        return;
    // Nothing is evicted singly: with 4096 nodes held, the next new one empties the map and is
    // then alone in it.
    if (m_nodes.size() >= MaxEntries || m_bytes + bytes > MaxBytes) {
        m_nodes.clear();
        m_bytes = 0;
    }
    m_nodes.insert(multihash, node);
    m_bytes += bytes;
}

} // namespace IpfsNode
