#pragma once

#include <platform/result.h>

#include <QString>

// Copies of whole folders that never follow a link.
namespace Vorlet::FolderTree {

// Copies the real files and folders below `source` (links are left out) into `target`, made
// when missing. Copies get their owner's read and write permission, so a copy of a compiled-in
// resource can be changed and removed like any other file.
[[nodiscard]] Result<> copy(const QString &source, const QString &target);

// copy() into a folder beside `target` that then takes its place, so a reader never finds a
// half-made copy (only, for a moment, no folder); a link at `target` is never replaced.
[[nodiscard]] Result<> replace(const QString &source, const QString &target);

} // namespace Vorlet::FolderTree
