#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace Vorlet {

// The clicks on our notices: the notification service's ActionInvoked signal, by the service's
// id of the notice and the key of the action ("default" for a click on the notice itself).
class DesktopNotificationActions final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopNotificationActions)
public:
    explicit DesktopNotificationActions(QDBusConnection bus, QObject *parent = nullptr);

Q_SIGNALS:
    void invoked(uint id, const QString &action);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
};

} // namespace Vorlet
