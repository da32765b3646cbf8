/*
 * Picks the files a post can take out of dropped or pasted data, sorting each URL through
 * kindOf(), which both public functions share.
 */
#include "droppedfiles.h"

#include <model/attachmenttype.h>

#include <QMimeData>
#include <QMimeDatabase>

using namespace Qt::StringLiterals;

namespace Vorlet::Writer::DroppedFiles {

enum class Kind { Image, Movie, Pdf, Other };

// URLs that aren't local files count as Other, so nothing is fetched to judge them.
static Kind kindOf(const QUrl &url)
{
    if (!url.isLocalFile())
        return Kind::Other;
    // Judged by the bytes: a text file named "photo.jpg" is no picture.
    const QMimeType type = Model::fileContentType(url.toLocalFile());
    if (type.name().startsWith(u"image/"_s))
        return Kind::Image;
    if (type.name().startsWith(u"video/"_s))
        return Kind::Movie;
    // inherits() also accepts types derived from PDF.
    if (type.inherits(u"application/pdf"_s))
        return Kind::Pdf;
    return Kind::Other;
}

// Keeps the order of the URLs; null data gives an empty list.
QList<QUrl> postFiles(const QMimeData *data)
{
    QList<QUrl> files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl &url : data->urls()) {
        if (kindOf(url) != Kind::Other)
            files.append(url);
    }
    return files;
}

bool hasImage(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    // Stops at the first image, so later files aren't read.
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return kindOf(url) == Kind::Image; });
}

} // namespace Vorlet::Writer::DroppedFiles
