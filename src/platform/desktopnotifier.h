#pragma once

#include <platform/result.h>

#include <QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace Vorlet {

// One notice for the desktop. A notice with the identifier of an earlier one replaces it.
struct DesktopNotification
{
    QString identifier;
    QString title;
    QString subtitle;
    QString body;
    QString imagePath; // a local image file, copied so the original may change or go
    // What kind of notice this is (a click on it is routed by it), e.g.
    // "VorletReadArticleNotification"; handed to the service as the hint "x-vorlet-category".
    QString category = {};
    // Actions the notice offers, as key and label; the key "default" is a click on the notice.
    QList<std::pair<QString, QString>> actions = {};
};

class DesktopNotificationActions;

// Sends notices to the desktop's notification service (org.freedesktop.Notifications).
class DesktopNotifier final
{
    Q_DISABLE_COPY_MOVE(DesktopNotifier)
public:
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus());
    ~DesktopNotifier();
    static DesktopNotifier &shared();

    // True when the service took the notice; a missing service or refusal gives false.
    QCoro::Task<bool> post(DesktopNotification notification);
    // The same, with the reason when the notice was not taken (the bus's or the service's
    // own words).
    QCoro::Task<Result<>> send(DesktopNotification notification);
    // Calls `handler` with the action's key when the user clicks the notice with this
    // identifier or one of its actions, while `context` lives.
    void onAction(const QString &identifier, QObject *context, std::function<void(const QString &)> handler);

private:
    QString imageCopy(const DesktopNotification &notification) const;

    QDBusConnection m_bus;
    QHash<QString, uint> m_shownIds; // our identifier -> the service's id, for replacing
    struct ActionHandler
    {
        QPointer<QObject> context;
        std::function<void(const QString &)> handler;
    };
    QHash<QString, ActionHandler> m_actionHandlers;
    std::unique_ptr<DesktopNotificationActions> m_actions; // made with the first handler
};

} // namespace Vorlet
