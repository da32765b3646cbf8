#pragma once

#include "addednode.h"
#include "dagpbnode.h"
#include "unixfsdata.h"

#include <platform/result.h>

#include <QList>

#include <cstdint>
#include <optional>

namespace IpfsNode {

class UnixFsWriter;

// Builds the file nodes above a file's leaves, given in order, in the balanced layout: up to 174
// links per node, every leaf at the same depth, the tree filled from the left and no deeper than
// it must be; one leaf is its own root. Only one open node per level is held, so memory stays
// flat whatever the size.
class BalancedBuilder
{
public:
    static constexpr int MaxLinks = 174;

    explicit BalancedBuilder(const UnixFsWriter &writer);

    Vorlet::Result<> add(const AddedNode &leaf);
    // The root; at least one leaf must have been added (an empty file has one empty leaf).
    Vorlet::Result<AddedNode> finish();

private:
    // The open node one level above `children`.
    struct Level
    {
        DagPbNode node;
        UnixFsData data;
        std::uint64_t linkSizes = 0;
    };

    Vorlet::Result<> push(qsizetype level, const AddedNode &child);
    Vorlet::Result<AddedNode> close(qsizetype level);

    const UnixFsWriter &m_writer;
    QList<Level> m_levels;
    std::optional<AddedNode> m_firstLeaf;
    std::uint64_t m_leaves = 0;
};

} // namespace IpfsNode
