/*
 * Sorts files into image, video and audio by looking up the last extension in the MIME database,
 * and separately asks the image reader whether a picture has several frames.
 */
#include "mediakinds.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>

namespace Vorlet::Media::MediaKinds {

using namespace Qt::StringLiterals;

// The top-level type of the file's last extension; empty when the extension names no type.
static QString topLevelType(const QUrl &url)
{
    const QString name = url.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || dot == name.size() - 1)
        return {};
    static const QMimeDatabase database;
    // The made-up base name keeps the rest of the real name out of the match: "clip.tar.gz" is
    // looked up as "x.gz".
    const QMimeType type = database.mimeTypeForFile(u"x."_s + name.mid(dot + 1), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return {};
    return type.name().section(u'/', 0, 0);
}

bool isImage(const QUrl &url)
{
    return topLevelType(url) == u"image"_s;
}

bool isVideo(const QUrl &url)
{
    return topLevelType(url) == u"video"_s;
}

bool isAudio(const QUrl &url)
{
    return topLevelType(url) == u"audio"_s;
}

bool isAnimatedImage(const QString &path)
{
    QImageReader reader(path);
    // A reader that cannot count the frames reports 0, which gives false.
    return reader.canRead() && reader.supportsAnimation() && reader.imageCount() > 1;
}

} // namespace Vorlet::Media::MediaKinds
