/*
 * Picks a MIME type from a file name's extension in three steps: a built-in table, then Qt's MIME
 * database, then a generic binary type. The folder variant checks that the file is present and
 * then defers to the name-only one, so both give the same answer for a file that exists.
 */
#include "attachmentmimetype.h"

#include "publicfolder.h"

#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>

using namespace Qt::StringLiterals;

namespace Vorlet::Render {

static const QString octetStream = u"application/octet-stream"_s;

QString mimeTypeForFileName(const QString &name)
{
    static const QHash<QString, QString> table = {
        {u"jpg"_s, u"image/jpeg"_s},       {u"jpeg"_s, u"image/jpeg"_s},
        {u"png"_s, u"image/png"_s},        {u"apng"_s, u"image/apng"_s},
        {u"gif"_s, u"image/gif"_s},        {u"webp"_s, u"image/webp"_s},
        {u"tif"_s, u"image/tiff"_s},       {u"tiff"_s, u"image/tiff"_s},
        {u"heic"_s, u"image/heic"_s},      {u"avif"_s, u"image/avif"_s},
        {u"svg"_s, u"image/svg+xml"_s},    {u"mp3"_s, u"audio/mpeg"_s},
        {u"m4a"_s, u"audio/mp4"_s},        {u"aac"_s, u"audio/aac"_s},
        {u"wav"_s, u"audio/wav"_s},        {u"flac"_s, u"audio/flac"_s},
        {u"ogg"_s, u"audio/ogg"_s},        {u"mp4"_s, u"video/mp4"_s},
        {u"m4v"_s, u"video/mp4"_s},        {u"mov"_s, u"video/quicktime"_s},
        {u"webm"_s, u"video/webm"_s},      {u"pdf"_s, u"application/pdf"_s},
        {u"json"_s, u"application/json"_s}, {u"txt"_s, u"text/plain"_s},
        {u"md"_s, u"text/markdown"_s},     {u"html"_s, u"text/html"_s},
    };
    // Only the part after the last dot counts, in lower case to match the table's keys:
    // "Photo.JPG" becomes "jpg" and gives image/jpeg.
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix.isEmpty())
        return octetStream;
    if (const auto known = table.constFind(suffix); known != table.cend())
        return *known;
    // MatchExtension keeps the lookup to the name, so the file's contents are not read and the
    // file need not exist.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return octetStream;
    return type.name();
}

QString attachmentMimeType(const PublicFolder &folder, const QString &name)
{
    if (!folder.contains(name))
        return octetStream;
    return mimeTypeForFileName(name);
}

} // namespace Vorlet::Render
