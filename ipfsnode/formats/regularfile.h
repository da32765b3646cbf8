#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace IpfsNode {

// What tells one version of a file from another: the file itself, its size and the times of its
// last write and last change (which no caller can set back).
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator==(const FileIdentity &) const = default;
};

// The identity of the regular file at `path` as it is now; nothing for a missing or other file.
std::optional<FileIdentity> regularFileIdentity(const QString &path);
// The same of the file at `path` below the folder open as `folder`.
std::optional<FileIdentity> regularFileIdentityAt(int folder, const char *path);

// Reads a file of the repository, which must be a regular file: anything else in its place (a
// FIFO, a device, a folder) is refused without being opened, so no read waits on it. A missing
// file fails with ErrorCode::NotFound; one larger than `maxSize` is refused.
// With `identity`, it is set to the file's identity when nothing changed the file while it was
// read, and left empty otherwise.
Vorlet::Result<QByteArray> readRegularFile(const QString &path, qint64 maxSize,
                                           std::optional<FileIdentity> *identity = nullptr);

// Whether `path` is a symlink (a dangling one too). One met where the node keeps its own files
// is logged here as skipped, with `what` it was taken for.
bool isSymlink(const QString &path, const char *what);

} // namespace IpfsNode
