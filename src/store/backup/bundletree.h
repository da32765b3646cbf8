#pragma once

#include <platform/result.h>

#include <QString>

namespace Vorlet::Store {

// Copies of whole folders for the backup bundle.
namespace BundleTree {

// How the copies' permissions are set.
enum class Access {
    Kept,        // as the source has them
    UserOnly,    // folders 0700, files 0600
};

// Copies the folder `from` to `to`, which must not exist yet. Symbolic links are neither
// followed nor copied.
[[nodiscard]] Result<> copyFolder(const QString &from, const QString &to, Access access = Access::Kept);

// Copies one file to `to`, which must not exist yet.
[[nodiscard]] Result<> copyFile(const QString &from, const QString &to, Access access = Access::Kept);

// The bytes the files at `path` (one file, or every file below a folder) take when copied: a
// sparse file takes its whole length. Symbolic links are not counted, as they are not copied.
qint64 copiedSize(const QString &path);

// The bytes free for the user on the volume where `path` is, or would be made; -1 when unknown.
qint64 freeSpace(const QString &path);

// Fails, naming the first offending entry, when anything under `folder` is a symbolic link or
// neither a file nor a folder.
[[nodiscard]] Result<> checkPlainEntries(const QString &folder);

} // namespace BundleTree

} // namespace Vorlet::Store
