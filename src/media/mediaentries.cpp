/*
 * Turns local paths into file addresses and passes them with the id to the shared media manager;
 * an invalid size hint becomes 0 x 0.
 */
#include "mediaentries.h"

#include "KQMediaView/kqmediamanager.h"

#include <QList>
#include <QSizeF>
#include <QUrl>

namespace Vorlet::Media::MediaEntries {

void open(const QStringList &files, const QString &title, const QUuid &id, const QSize &size)
{
    QList<QUrl> urls;
    for (const QString &file : files)
        urls.append(QUrl::fromLocalFile(file));
    KQMediaManager::shared().openMixed(urls, title, id, size.isValid() ? QSizeF(size) : QSizeF(0, 0));
}

void close(const QUuid &id)
{
    KQMediaManager::shared().close(id);
}

} // namespace Vorlet::Media::MediaEntries
