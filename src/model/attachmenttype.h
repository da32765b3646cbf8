#pragma once

#include <QMimeType>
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

// The content type of a local file, by its name and bytes; a name that says picture counts only
// when the bytes are a picture too, so a text file named "x.jpg" is text.
QMimeType fileContentType(const QString &path);
// A file whose name says picture ("x.jpg") while its bytes are none.
bool isNamedAsPictureButIsNot(const QString &path);
// The kind of a local file by its content type: movie or video, audio, image, else file.
AttachmentType attachmentTypeFromFile(const QString &path);
// The kind for a MIME type of an upload. The type is compared without letter case and without
// parameters; an unknown binary type ("application/octet-stream") is a plain file.
AttachmentType attachmentTypeFromMIMEType(const QString &mimeType);

} // namespace Vorlet::Model
