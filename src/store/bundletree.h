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

// Fails, naming the first offending entry, when anything under `folder` is a symbolic link or
// neither a file nor a folder.
[[nodiscard]] Result<> checkPlainEntries(const QString &folder);

} // namespace BundleTree

} // namespace Vorlet::Store
