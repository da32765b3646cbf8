#pragma once

#include <QString>

namespace Vorlet::Render {

class PublicFolder;

// The MIME type of an attachment by its file name's extension, as published in the NFT
// metadata: a fixed table for the media kinds articles carry (so the answer does not move
// with the system's MIME database), else the system's database, else
// "application/octet-stream". A name whose file is not in the folder gets the fallback too.
[[nodiscard]] QString attachmentMimeType(const PublicFolder &folder, const QString &name);

// The same decision for a file name alone, without looking at the folder.
[[nodiscard]] QString mimeTypeForFileName(const QString &name);

} // namespace Vorlet::Render
