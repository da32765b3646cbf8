/*
 * Hands out one centre, built on first use and never destroyed, so late callers at shutdown still
 * find it; a post logs its name, then emits the signal.
 */
#include "notificationcenter.h"

#include <QLoggingCategory>

namespace Vorlet::Model {

static Q_LOGGING_CATEGORY(lcNotificationCenter, "VorletNotificationCenter")

NotificationCenter &NotificationCenter::instance()
{
    static NotificationCenter *center = new NotificationCenter; // lives until the process ends
    return *center;
}

void NotificationCenter::post(const QString &name, const QVariant &object)
{
    qCDebug(lcNotificationCenter).noquote() << "post" << name;
    Q_EMIT posted(name, object);
}

} // namespace Vorlet::Model
