/*
 * Turns file chunks and link targets into content-addressed blocks and puts them in the store
 * unsynced. Raw leaves are stored directly, while UnixFS nodes are encoded and go through dagPb,
 * which derives the identifier and the cumulative size.
 */
#include "unixfswriter.h"

#include "dagpbnode.h"
#include "unixfsdata.h"

using Vorlet::fail;

namespace IpfsNode {

UnixFsWriter::UnixFsWriter(BlockStore &store, ImportOptions options) : m_store(store), m_options(options) {}

Vorlet::Result<AddedNode> UnixFsWriter::leaf(QByteArrayView chunk) const
{
    const auto size = std::uint64_t(chunk.size());
    if (m_options.rawLeaves) {
        // Version 0 identifiers can only name dag-pb blocks, so a raw leaf gets version 1 whatever
        // cidVersion asks for.
        const Cid cid = Cid::forBlock(1, Codec::Raw, chunk);
        if (auto stored = m_store.putUnsynced(cid, chunk); !stored)
            return fail(stored.error());
        return AddedNode{cid, size, size};
    }
    UnixFsData data;
    data.type = UnixFsData::File;
    // An empty chunk leaves the data field untouched, yet its file size of 0 is still set.
    if (size > 0)
        data.data = chunk.toByteArray();
    data.fileSize = size;
    DagPbNode node;
    node.data = data.encode();
    return dagPb(node.encode(), 0, size);
}

Vorlet::Result<AddedNode> UnixFsWriter::symlink(const QByteArray &target) const
{
    UnixFsData data;
    data.type = UnixFsData::Symlink;
    data.data = target;
    DagPbNode node;
    node.data = data.encode();
    return dagPb(node.encode(), 0, 0);
}

Vorlet::Result<AddedNode> UnixFsWriter::dagPb(const QByteArray &block, std::uint64_t linkSizes,
                                              std::uint64_t fileSize) const
{
    const Cid cid = Cid::forBlock(m_options.cidVersion, Codec::DagPb, block);
    if (auto stored = m_store.putUnsynced(cid, block); !stored)
        return fail(stored.error());
    // The cumulative size counts this block and all below it: 110 encoded bytes with links adding
    // up to 500 give 610.
    return AddedNode{cid, std::uint64_t(block.size()) + linkSizes, fileSize};
}

} // namespace IpfsNode
