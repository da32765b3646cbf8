#pragma once

#include <QString>
#include <QUuid>

// The names through which a viewer window, its main view and its controls talk over the
// in-process notification centre: a fixed prefix and the item id's upper-case UUID, so every
// window hears only its own.
namespace Vorlet::Media::MediaNotifications {

QString sizeChanged(const QUuid &id);  // object: the wanted content size (QSizeF)
QString closed(const QUuid &id);
QString mouseEntered(const QUuid &id);
QString mouseExited(const QUuid &id);

} // namespace Vorlet::Media::MediaNotifications
