#pragma once

#include <platform/result.h>

#include <QString>

// Copies and removals of whole folders that never follow a link.
namespace Vorlet::FolderTree {

// How the files of a copy are made: copied, or, where the file system allows, as hard links
// to the files of the source (a second name for the same bytes, which takes no space), else
// copied.
enum class Files { Copied, Linked };

// Copies the real files and folders below `source` (links are left out) into `target`, made
// when missing. Copies get their owner's read and write permission, so a copy of a compiled-in
// resource can be changed and removed like any other file.
[[nodiscard]] Result<> copy(const QString &source, const QString &target, Files files = Files::Copied);

// copy() into a folder beside `target` that then takes its place, so a reader never finds a
// half-made copy (only, for a moment, no folder); a link at `target` is never replaced.
[[nodiscard]] Result<> replace(const QString &source, const QString &target, Files files = Files::Copied);

// Removes `folder` and everything below it, never through a link: a link inside is removed
// itself, never what it points at, and a link at `folder` is left alone with a line in the log
// (Denied). Nor across a mount: a folder mounted below it (another disk, or a bind mount of a
// folder elsewhere) is left whole, and a `folder` that is a mount point itself is refused
// (Denied). Nothing at `folder` is nothing to do; a file there is refused (Invalid).
[[nodiscard]] Result<> remove(const QString &folder);

} // namespace Vorlet::FolderTree
