/*
 * Turns a stored number into a status and picks an item's display name, with a fixed fallback
 * while no file is known.
 */
#include "vorletdownloaditem.h"

namespace Vorlet::Media {

using namespace Qt::StringLiterals;

std::optional<VorletDownloadItemStatus> downloadItemStatus(int raw)
{
    // The bounds must follow the enum, since the cast itself checks nothing.
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return VorletDownloadItemStatus(raw);
}

QString VorletDownloadItem::name() const
{
    const std::optional<QUrl> file = download ? download->fileURL() : std::nullopt;
    return file ? file->fileName() : u"vorlet.default.download"_s;
}

} // namespace Vorlet::Media
