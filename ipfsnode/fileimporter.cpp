/*
 * Turns a byte stream into a balanced tree of blocks in the store and returns the root's
 * identifier and sizes. One chunk is read ahead, so that leaf knows whether the chunk it stores is
 * the last. The tree grows upwards: while data is left, the root so far becomes the first child of
 * a new parent, which fill completes from left to right. The look-ahead buffer and the end mark
 * are members, so an importer handles one stream at a time.
 */
#include "fileimporter.h"

#include "dagpbnode.h"
#include "unixfsdata.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

// An internal file node being filled with children.
struct FileNodeBuilder
{
    DagPbNode node;
    UnixFsData data;
    std::uint64_t linkSizes = 0;

    void add(const AddedNode &child)
    {
        // The size in a link counts the stored blocks with their encoding, while blockSizes and
        // fileSize count file bytes only.
        node.links.append(DagPbLink{child.cid.bytes(), {}, child.cumulativeSize});
        data.blockSizes.append(child.fileSize);
        linkSizes += child.cumulativeSize;
        data.fileSize = data.fileSize.value_or(0) + child.fileSize;
    }
};

FileImporter::FileImporter(BlockStore &store, int cidVersion)
    : m_store(store), m_version(cidVersion)
{
}

Vorlet::Result<AddedNode> FileImporter::storeDagPb(const QByteArray &block, std::uint64_t linkSizes,
                                                   std::uint64_t fileSize)
{
    const Cid cid = Cid::forBlock(m_version, Codec::DagPb, block);
    if (auto stored = m_store.put(cid, block); !stored)
        return fail(stored.error());
    return AddedNode{cid, std::uint64_t(block.size()) + linkSizes, fileSize};
}

// Reads the next chunk into m_next, filling it completely unless the stream ends.
Vorlet::Result<bool> FileImporter::nextChunk()
{
    m_next.resize(ChunkSize);
    qsizetype filled = 0;
    // A read may return less than asked. Ending a chunk there would move the borders, and the same
    // bytes would get other identifiers.
    while (filled < ChunkSize) {
        const qsizetype got = (*m_reader)(m_next.data() + filled, ChunkSize - filled);
        if (got < 0)
            return fail(ErrorCode::Io, u"cannot read the file"_s);
        if (got == 0)
            break;
        filled += got;
    }
    m_next.resize(filled);
    return filled > 0;
}

Vorlet::Result<AddedNode> FileImporter::leaf()
{
    m_chunk.swap(m_next);
    auto more = nextChunk();
    if (!more)
        return fail(more.error());
    m_done = !*more;
    const auto size = std::uint64_t(m_chunk.size());
    if (m_version == 1) {
        const Cid cid = Cid::forBlock(1, Codec::Raw, m_chunk);
        if (auto stored = m_store.put(cid, m_chunk); !stored)
            return fail(stored.error());
        return AddedNode{cid, size, size};
    }
    UnixFsData data;
    data.type = UnixFsData::File;
    if (size > 0)
        data.data = m_chunk;
    data.fileSize = size;
    DagPbNode node;
    node.data = data.encode();
    return storeDagPb(node.encode(), 0, size);
}

Vorlet::Result<AddedNode> FileImporter::fill(FileNodeBuilder &builder, int depth)
{
    // Checking m_done before each child keeps empty nodes out: a subtree is begun only while a
    // chunk waits in m_next.
    while (builder.node.links.size() < MaxLinks && !m_done) {
        Vorlet::Result<AddedNode> child;
        if (depth == 1) {
            child = leaf();
        } else {
            FileNodeBuilder sub;
            child = fill(sub, depth - 1);
        }
        if (!child)
            return child;
        builder.add(*child);
    }
    builder.node.data = builder.data.encode();
    return storeDagPb(builder.node.encode(), builder.linkSizes, builder.data.fileSize.value_or(0));
}

Vorlet::Result<AddedNode> FileImporter::import(const Reader &reader)
{
    m_reader = &reader;
    m_done = false;
    // An empty stream is no error: leaf then stores one leaf of size 0 and the loop is skipped.
    // The reader is asked again after its end and must go on returning 0.
    auto first = nextChunk();
    if (!first)
        return fail(first.error());
    Vorlet::Result<AddedNode> root = leaf();
    // If MaxLinks were 3, four chunks would give a node of three leaves at depth 1, then at depth
    // 2 a root over that node and a second one holding the fourth leaf.
    for (int depth = 1; root && !m_done; ++depth) {
        FileNodeBuilder builder;
        builder.data.type = UnixFsData::File;
        builder.add(*root);
        root = fill(builder, depth);
    }
    m_reader = nullptr;
    return root;
}

Vorlet::Result<AddedNode> FileImporter::importFile(const QByteArray &localPath)
{
    const int fd = ::open(localPath.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(ErrorCode::Io,
                    QString::fromLocal8Bit(localPath) % u": "_s % QString::fromLocal8Bit(std::strerror(errno)));
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    const Reader reader = [fd](char *buffer, qsizetype max) -> qsizetype {
        for (;;) {
            const ssize_t got = ::read(fd, buffer, size_t(max));
            if (got < 0 && errno == EINTR)
                continue;
            return got;
        }
    };
    // The result is held first, so that the descriptor is closed after a failure too.
    auto result = import(reader);
    ::close(fd);
    return result;
}

} // namespace IpfsNode
