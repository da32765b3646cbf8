#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QUuid>

// The application's media viewer as the post grid reaches it.
namespace Vorlet::Media::MediaEntries {

// A post's files in one viewer window of that id and title; `size` (the first video frame's
// pixel size) is the window's hint when valid.
void open(const QStringList &files, const QString &title, const QUuid &id, const QSize &size);
// The viewer window of a post that went.
void close(const QUuid &id);

} // namespace Vorlet::Media::MediaEntries
