/*
 * Formats the id as text, without QUuid's usual braces.
 */
#include "kqmediaitem.h"

namespace Vorlet::Media {

QString KQMediaItem::uuidString() const
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace Vorlet::Media
