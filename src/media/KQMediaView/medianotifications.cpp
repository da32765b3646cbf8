/*
 * Builds per-item notification names through one helper, so that poster and listener get the same
 * spelling of the id, which matters because the window compares names exactly.
 */
#include "medianotifications.h"

namespace Vorlet::Media::MediaNotifications {

using namespace Qt::StringLiterals;

static QString named(const QString &prefix, const QUuid &id)
{
    return prefix + id.toString(QUuid::WithoutBraces).toUpper();
}

QString sizeChanged(const QUuid &id)
{
    return named(u"KQMediaViewSizeChangedNotification-"_s, id);
}

QString closed(const QUuid &id)
{
    return named(u"KQMediaViewClosedNotification-"_s, id);
}

QString mouseEntered(const QUuid &id)
{
    return named(u"KQMediaViewMouseEnteredNotification-"_s, id);
}

QString mouseExited(const QUuid &id)
{
    return named(u"KQMediaViewMouseExitedNotification-"_s, id);
}

} // namespace Vorlet::Media::MediaNotifications
