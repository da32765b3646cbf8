/*
 * Listens for ActionInvoked on the given bus and passes each signal on as invoked, without
 * checking whose notice the id belongs to and with the action key cut to 200 characters.
 */
#include "desktopnotificationactions.h"

using namespace Qt::StringLiterals;

namespace Vorlet {

DesktopNotificationActions::DesktopNotificationActions(QDBusConnection bus, QObject *parent)
    : QObject(parent)
{
    bus.connect(u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
                u"org.freedesktop.Notifications"_s, u"ActionInvoked"_s, this, SLOT(onActionInvoked(uint,QString)));
}

void DesktopNotificationActions::onActionInvoked(uint id, const QString &action)
{
    Q_EMIT invoked(id, action.left(200));
}

} // namespace Vorlet
