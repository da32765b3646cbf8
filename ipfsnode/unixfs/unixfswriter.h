#pragma once

#include "addednode.h"
#include <repo/blockstore.h>
#include "importoptions.h"

#include <platform/result.h>

#include <QByteArray>

#include <cstdint>

namespace IpfsNode {

// Makes the blocks of one import in the form its options ask for and puts them in the store,
// unsynced: the caller syncs the store before it pins or reports a root. Safe to use from
// several threads at once.
class UnixFsWriter
{
public:
    UnixFsWriter(BlockStore &store, ImportOptions options);

    const ImportOptions &options() const { return m_options; }

    // One chunk of a file: a raw block or a dag-pb File node holding the bytes.
    Vorlet::Result<AddedNode> leaf(QByteArrayView chunk) const;
    // A symbolic link: a dag-pb Symlink node holding the target.
    Vorlet::Result<AddedNode> symlink(const QByteArray &target) const;
    // An encoded dag-pb node, whose links' sizes add up to `linkSizes`.
    Vorlet::Result<AddedNode> dagPb(const QByteArray &block, std::uint64_t linkSizes,
                                    std::uint64_t fileSize) const;

private:
    BlockStore &m_store;
    ImportOptions m_options;
};

} // namespace IpfsNode
