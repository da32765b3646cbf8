/*
 * Builds the notice of a finished publish and posts it through a desktop notifier.
 */
#include "publishednotification.h"

#include <model/ipfsgateway.h>

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace Vorlet::Publish {

DesktopNotification publishedNotification(const QString &siteId, const QString &siteName,
                                          const QString &publicAvatarPath, const QString &cid)
{
    DesktopNotification notification;
    // Upper case makes "ab-1" and "AB-1" the same identifier.
    notification.identifier = siteId.toUpper();
    notification.title = siteName + u": "_s + Model::IPFSGateways::editionName() + u" Published"_s;
    notification.subtitle = u"CID: "_s + cid;
    // A missing file or a folder leaves the image path unset, and the notice goes out without a
    // picture.
    if (QFileInfo(publicAvatarPath).isFile())
        notification.imagePath = publicAvatarPath;
    return notification;
}

QCoro::Task<> sendPublishedNotification(QString siteId, QString siteName, QString publicAvatarPath,
                                        QString cid, DesktopNotifier *notifier)
{
    // A notifier passed in is not owned and must live until the post has finished.
    DesktopNotifier &target = notifier ? *notifier : DesktopNotifier::shared();
    const DesktopNotification notification = publishedNotification(siteId, siteName, publicAvatarPath, cid);
    co_await target.post(notification);
}

} // namespace Vorlet::Publish
