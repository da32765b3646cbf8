#pragma once

#include <platform/desktopnotifier.h>

#include <QCoroTask>
#include <QString>

namespace Vorlet::Publish {

// The notice that a site was published under a new content identifier: "<name>: Vorlet
// Published", "CID: <cid>", the site's published avatar when there is one, and the site's id
// as identifier, so a newer notice of the same site replaces the older one.
DesktopNotification publishedNotification(const QString &siteId, const QString &siteName,
                                          const QString &publicAvatarPath, const QString &cid);

// Posts it; a refused or missing notification service is no failure.
QCoro::Task<> sendPublishedNotification(QString siteId, QString siteName, QString publicAvatarPath,
                                        QString cid, DesktopNotifier *notifier = nullptr);

} // namespace Vorlet::Publish
