#include "balancedbuilder.h"

#include "unixfswriter.h"

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

BalancedBuilder::BalancedBuilder(const UnixFsWriter &writer) : m_writer(writer) {}

Vorlet::Result<> BalancedBuilder::add(const AddedNode &leaf)
{
    if (!m_firstLeaf)
        m_firstLeaf = leaf;
    ++m_leaves;
    return push(0, leaf);
}

// A full node is closed only when one more child comes, so that a file whose leaves exactly
// fill a level gets no extra level above it.
Vorlet::Result<> BalancedBuilder::push(qsizetype level, const AddedNode &child)
{
    if (level == m_levels.size())
        m_levels.append(Level{});
    if (m_levels[level].node.links.size() == MaxLinks) {
        auto closed = close(level);
        if (!closed)
            return fail(closed.error());
        if (auto pushed = push(level + 1, *closed); !pushed)
            return pushed;
    }
    Level &open = m_levels[level];
    open.node.links.append(DagPbLink{child.cid.bytes(), {}, child.cumulativeSize});
    open.data.blockSizes.append(child.fileSize);
    open.data.fileSize = open.data.fileSize.value_or(0) + child.fileSize;
    open.linkSizes += child.cumulativeSize;
    return {};
}

Vorlet::Result<AddedNode> BalancedBuilder::close(qsizetype level)
{
    Level open = std::exchange(m_levels[level], Level{});
    open.data.type = UnixFsData::File;
    open.node.data = open.data.encode();
    return m_writer.dagPb(open.node.encode(), open.linkSizes, open.data.fileSize.value_or(0));
}

Vorlet::Result<AddedNode> BalancedBuilder::finish()
{
    if (!m_firstLeaf)
        return fail(ErrorCode::Invalid, u"a file has at least one leaf"_s);
    if (m_leaves == 1)
        return *m_firstLeaf;
    // Each partly filled node goes into the one above it (which may fill and close in turn);
    // the topmost holds at least two children and is the root.
    for (qsizetype level = 0; level + 1 < m_levels.size(); ++level) {
        auto closed = close(level);
        if (!closed)
            return closed;
        if (auto pushed = push(level + 1, *closed); !pushed)
            return fail(pushed.error());
    }
    return close(m_levels.size() - 1);
}

} // namespace IpfsNode
