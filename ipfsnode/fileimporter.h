#pragma once

#include "addednode.h"
#include "blockstore.h"

#include <platform/result.h>

#include <QByteArray>

#include <functional>

namespace IpfsNode {

// Turns a byte stream into a UnixFS file DAG: fixed 256 KiB chunks, the balanced layout with up
// to 174 links per node, raw leaves under CID version 1. Only one chunk and one list of links
// per tree level are held at a time, so memory stays flat whatever the size.
class FileImporter
{
public:
    static constexpr qsizetype ChunkSize = 262144;
    static constexpr int MaxLinks = 174;

    // Reads up to `max` bytes into `buffer`; 0 at the end, -1 on error.
    using Reader = std::function<qsizetype(char *buffer, qsizetype max)>;

    FileImporter(BlockStore &store, int cidVersion);

    Vorlet::Result<AddedNode> import(const Reader &reader);
    Vorlet::Result<AddedNode> importFile(const QByteArray &localPath);

    // A dag-pb node of this importer's version, stored.
    Vorlet::Result<AddedNode> storeDagPb(const QByteArray &block, std::uint64_t linkSizes,
                                         std::uint64_t fileSize);

private:
    Vorlet::Result<bool> nextChunk();
    Vorlet::Result<AddedNode> leaf();
    Vorlet::Result<AddedNode> fill(struct FileNodeBuilder &node, int depth);

    BlockStore &m_store;
    int m_version;
    const Reader *m_reader = nullptr;
    QByteArray m_chunk;
    QByteArray m_next;
    bool m_done = false;
};

} // namespace IpfsNode
