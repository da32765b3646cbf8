#pragma once

#include <platform/result.h>

#include <QString>

namespace Vorlet::Model {

// Names that arrive from outside (drops, pastes, the local HTTP API, "Draft.json", imported
// records) and become file or folder names. Every such name passes through one of these before
// it is joined to a folder.

// The bare file name an attachment is stored under: the part after the last "/" (or the last
// "\" of a Windows path, which starts with a drive letter and ":\" or with "\\"),
// refused when it is empty, "." or "..", holds NUL or another control character, or is longer
// than 255 bytes in UTF-8.
[[nodiscard]] Result<QString> checkedAttachmentName(const QString &name);

// The path of the attachment `name` directly inside `folder`: the checked name joined to the
// folder, refused when the result would lie anywhere else (a link at that name pointing out of
// the folder included).
[[nodiscard]] Result<QString> attachmentPathIn(const QString &folder, const QString &name);

// A slug that may name a folder and a link: lower-case letters, digits and "-" only.
bool isValidSlug(const QString &slug);

} // namespace Vorlet::Model
