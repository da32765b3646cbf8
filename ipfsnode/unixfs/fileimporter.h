#pragma once

#include "addednode.h"

#include <platform/result.h>

#include <QByteArray>

#include <functional>

namespace IpfsNode {

class UnixFsWriter;

// Turns a byte stream into a UnixFS file DAG: fixed 256 KiB chunks in the balanced layout, read
// and stored one after the other, so it takes whatever the stream holds up to its end.
class FileImporter
{
public:
    static constexpr qsizetype ChunkSize = 262144;

    // Reads up to `max` bytes into `buffer`; 0 at the end, -1 on error.
    using Reader = std::function<qsizetype(char *buffer, qsizetype max)>;

    explicit FileImporter(const UnixFsWriter &writer);

    Vorlet::Result<AddedNode> import(const Reader &reader) const;
    // A regular file; a symlink at `localPath` is followed only if `followLink`.
    Vorlet::Result<AddedNode> importFile(const QByteArray &localPath, bool followLink) const;

    // A descriptor of the regular file at `localPath`, to be read from its start to its end. The
    // open neither blocks nor follows a link unless `followLink`: what was a regular file when
    // it was listed may have been replaced since by a FIFO, a device or a link, which is refused.
    static Vorlet::Result<int> openRegularFile(const QByteArray &localPath, bool followLink);

private:
    const UnixFsWriter &m_writer;
};

} // namespace IpfsNode
