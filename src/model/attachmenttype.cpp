/*
 * Sorts files into image, video, audio or plain file, from a stored string, from a local file or
 * from a declared MIME type. For local files fileContentType() decides first, checking a picture's
 * name against its bytes, and the kind follows from the type it returns. A declared MIME type is
 * only looked up in fixed lists, without touching a file.
 */
#include "attachmenttype.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

QString rawValue(AttachmentType type)
{
    switch (type) {
    case AttachmentType::Image:
        return u"image"_s;
    case AttachmentType::Video:
        return u"video"_s;
    case AttachmentType::Audio:
        return u"audio"_s;
    case AttachmentType::File:
        return u"file"_s;
    }
    return {};
}

// Searches by way of rawValue(), so both directions share one spelling. A new kind must be added
// to this list too, or its stored string would not be read back.
std::optional<AttachmentType> attachmentTypeFromRaw(const QString &raw)
{
    for (const AttachmentType type : {AttachmentType::Image, AttachmentType::Video,
                                      AttachmentType::Audio, AttachmentType::File}) {
        if (rawValue(type) == raw)
            return type;
    }
    return std::nullopt;
}

// Looks at the type and all its ancestors, since a type may be named under another heading and
// still descend from a picture, sound or film type. The top is passed with its slash, as in
// "image/".
static bool inheritsTop(const QMimeType &mime, const QString &top)
{
    if (mime.name().startsWith(top))
        return true;
    for (const QString &parent : mime.allAncestors()) {
        if (parent.startsWith(top))
            return true;
    }
    return false;
}

QMimeType fileContentType(const QString &path)
{
    const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(path);
    // A path that is not an existing regular file has no bytes to check, so it keeps the type its
    // name gives.
    if (!inheritsTop(type, u"image/"_s) || !QFileInfo(path).isFile())
        return type;
    // A picture's name is believed only when the bytes are a picture too.
    const QMimeType byContent = database.mimeTypeForFile(path, QMimeDatabase::MatchContent);
    return byContent;
}

// The first lookup goes by the extension alone and the second by fileContentType(), which needs
// picture bytes; a text file named "x.jpg" passes the first and fails the second. False for a
// missing file.
bool isNamedAsPictureButIsNot(const QString &path)
{
    const QMimeDatabase database;
    return QFileInfo(path).isFile()
           && inheritsTop(database.mimeTypeForFile(path, QMimeDatabase::MatchExtension), u"image/"_s)
           && !inheritsTop(fileContentType(path), u"image/"_s);
}

AttachmentType attachmentTypeFromFile(const QString &path)
{
    const QMimeType mime = fileContentType(path);
    if (!mime.isValid() || mime.isDefault())
        return AttachmentType::File;
    if (inheritsTop(mime, u"video/"_s))
        return AttachmentType::Video;
    if (inheritsTop(mime, u"audio/"_s))
        return AttachmentType::Audio;
    if (inheritsTop(mime, u"image/"_s))
        return AttachmentType::Image;
    return AttachmentType::File;
}

AttachmentType attachmentTypeFromMIMEType(const QString &mimeType)
{
    static const QStringList images{u"image/jpeg"_s, u"image/png"_s, u"image/tiff"_s, u"image/gif"_s};
    static const QStringList audio{u"audio/aac"_s, u"audio/mpeg"_s, u"audio/ogg"_s, u"audio/wav"_s,
                                   u"audio/webm"_s};
    static const QStringList video{u"video/mp4"_s, u"video/mpeg"_s, u"video/ogg"_s, u"video/webm"_s,
                                   u"video/x-msvideo"_s};
    // "Image/PNG; q=1" becomes "image/png" before the lists are searched. Types outside the lists,
    // such as "image/webp", end as File.
    const QString essence = mimeType.section(u';', 0, 0).trimmed().toLower();
    if (images.contains(essence))
        return AttachmentType::Image;
    if (audio.contains(essence))
        return AttachmentType::Audio;
    if (video.contains(essence))
        return AttachmentType::Video;
    return AttachmentType::File;
}

} // namespace Vorlet::Model
