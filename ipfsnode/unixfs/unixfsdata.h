/*
 * Holds a UnixFS message in memory, with optional members so that an absent field stays distinct
 * from a zero or empty one.
 */
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>

namespace IpfsNode {

// The UnixFS message carried in a dag-pb node's data.
struct UnixFsData
{
    enum Type : std::uint64_t { Raw = 0, Directory = 1, File = 2, Metadata = 3, Symlink = 4,
                                HamtShard = 5 };

    std::uint64_t type = File;
    std::optional<QByteArray> data;
    std::optional<std::uint64_t> fileSize;
    // One per link of a file node, in the same order: the file bytes below that link.
    QList<std::uint64_t> blockSizes;
    std::optional<std::uint64_t> hashType;
    std::optional<std::uint64_t> fanout;

    QByteArray encode() const;
    static std::optional<UnixFsData> decode(const QByteArray &bytes);
};

} // namespace IpfsNode
