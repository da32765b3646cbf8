#pragma once

#include "addednode.h"
#include "fileimporter.h"

#include <platform/result.h>

#include <QByteArray>

#include <functional>

namespace IpfsNode {

// Adds a folder tree: names as found on disk, entries starting with '.' left out unless
// `includeHidden`, symlinks stored as links (never followed), empty folders kept, and large
// folders sharded once their estimated size reaches 256 KiB.
class DirectoryImporter
{
public:
    static constexpr qsizetype ShardingThreshold = 262144;

    DirectoryImporter(BlockStore &store, int cidVersion, bool includeHidden);

    // Adds the file or folder at `localPath`; the path itself is never filtered and, when it is
    // a symlink, followed.
    Vorlet::Result<AddedNode> add(const QByteArray &localPath) { return addEntry(localPath, true); }

    // Called after each entry is added (files and links as they come, each folder once all of
    // its entries are in), with its path and node, for progress output.
    std::function<void(const QByteArray &, const AddedNode &, bool isFolder)> onAdded;

private:
    Vorlet::Result<AddedNode> addEntry(const QByteArray &path, bool followLink);
    Vorlet::Result<AddedNode> addDirectory(const QByteArray &path);
    Vorlet::Result<AddedNode> addSymlink(const QByteArray &path);

    FileImporter m_files;
    bool m_includeHidden;
};

} // namespace IpfsNode
