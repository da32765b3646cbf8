#pragma once

#include <QString>

#include <optional>

namespace Vorlet::Model {

// The kind of an attached file; stored as its raw string.
enum class AttachmentType {
    Image,
    Video,
    Audio,
    File,
};

QString rawValue(AttachmentType type);
// Exactly "image", "video", "audio" or "file".
std::optional<AttachmentType> attachmentTypeFromRaw(const QString &raw);

// The kind of a local file by its content type: movie or video, audio, image, else file.
AttachmentType attachmentTypeFromFile(const QString &path);
// The kind for a MIME type of an upload. The type is compared without letter case and without
// parameters; an unknown binary type ("application/octet-stream") is a plain file.
AttachmentType attachmentTypeFromMIMEType(const QString &mimeType);

} // namespace Vorlet::Model
