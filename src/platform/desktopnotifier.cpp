/*
 * Sends notices to the desktop's notification service over D-Bus and routes clicks on them back to
 * handlers. Both ways of sending end in send, with post reducing its outcome to a bool. When the
 * service accepts a notice, the id it returns is stored under the notice's own identifier. That
 * table serves two ends: a later notice with the same identifier passes the old id along to
 * replace it, and a click, which arrives with an id, is traced back to the identifier and its
 * handler.
 */
#include "desktopnotifier.h"

#include "desktopnotificationactions.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace Vorlet {


// The name notices are sent under: the edition's display name where the program has one.
static QString senderName()
{
    // Read by property name so that this also works without a GUI application: a plain
    // QCoreApplication has no such property and gives an empty string, which leads to the
    // fallback.
    QCoreApplication *app = QCoreApplication::instance();
    const QString shown = app ? app->property("applicationDisplayName").toString() : QString();
    return shown.isEmpty() ? QStringLiteral("Vorlet") : shown;
}

static Q_LOGGING_CATEGORY(lcNotifier, "VorletDesktopNotifier")

static constexpr int callTimeoutMs = 10'000;

DesktopNotifier::DesktopNotifier(QDBusConnection bus)
    : m_bus(std::move(bus))
{}

// Defined here because the unique_ptr member needs the complete DesktopNotificationActions to
// delete it, and the header only declares that class.
DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::onAction(const QString &identifier, QObject *context,
                               std::function<void(const QString &)> handler)
{
    // A second call for the same identifier replaces the earlier handler, while the bus
    // subscription below is made just once.
    m_actionHandlers.insert(identifier, ActionHandler{context, std::move(handler)});
    if (m_actions)
        return;
    m_actions = std::make_unique<DesktopNotificationActions>(m_bus);
    QObject::connect(m_actions.get(), &DesktopNotificationActions::invoked, m_actions.get(),
                     [this](uint id, const QString &action) {
                         // A search by value, which gives an empty string for an id not in the
                         // table; such clicks are dropped. The context is a QPointer, so it reads
                         // as null once that object is destroyed.
                         const QString identifier = m_shownIds.key(id);
                         const auto found = m_actionHandlers.constFind(identifier);
                         if (identifier.isEmpty() || found == m_actionHandlers.cend() || !found->context)
                             return;
                         const auto handler = found->handler; // the handler may post again
                         handler(action);
                     });
}

DesktopNotifier &DesktopNotifier::shared()
{
    static DesktopNotifier notifier;
    return notifier;
}

// The service may read the image later, or keep the path: it gets a copy of its own in the
// cache, named after the notice, so the original file stays untouched.
QString DesktopNotifier::imageCopy(const DesktopNotification &notification) const
{
    if (notification.imagePath.isEmpty() || !QFileInfo(notification.imagePath).isFile())
        return {};
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                           + u"/notifications"_s;
    if (!QDir().mkpath(folder))
        return {};
    QString name = notification.identifier;
    // A slash would lead into another folder: identifier "a/b" with image "x.png" is stored as
    // "a_b.png".
    name.replace(u'/', u'_');
    const QString copy = folder + u'/' + name + u'.' + QFileInfo(notification.imagePath).suffix();
    // QFile::copy does not overwrite, so the copy left by an earlier notice with this identifier
    // has to go first.
    QFile::remove(copy);
    if (!QFile::copy(notification.imagePath, copy))
        return {};
    return copy;
}

QCoro::Task<bool> DesktopNotifier::post(DesktopNotification notification)
{
    const Result<> sent = co_await send(std::move(notification));
    if (!sent)
        qCDebug(lcNotifier).noquote() << "notification not shown:" << sent.error().detail;
    co_return sent.has_value();
}

QCoro::Task<Result<>> DesktopNotifier::send(DesktopNotification notification)
{
    QString text = notification.subtitle;
    if (!notification.body.isEmpty())
        text += (text.isEmpty() ? QString() : u"\n"_s) + notification.body;
    // The service expects the urgency as a byte, hence uchar; a plain int would travel as another
    // D-Bus type.
    QVariantMap hints{{u"urgency"_s, QVariant::fromValue(uchar(1))}};
    const QString image = imageCopy(notification);
    if (!image.isEmpty())
        hints.insert(u"image-path"_s, QUrl::fromLocalFile(image).toString());
    if (!notification.category.isEmpty())
        hints.insert(u"x-vorlet-category"_s, notification.category);

    QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
        u"org.freedesktop.Notifications"_s, u"Notify"_s);
    QStringList actions;
    for (const auto &[key, label] : std::as_const(notification.actions))
        actions << key << label;
    // The id 0, used for an identifier not shown before, asks for a new notice; the final -1
    // leaves the display time to the service.
    call << senderName() << m_shownIds.value(notification.identifier, 0u) << QString()
         << notification.title << text << actions << hints << qint32(-1);
    QDBusPendingCallWatcher watcher(m_bus.asyncCall(call, callTimeoutMs));
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<uint> reply = watcher;
    if (reply.isError()) {
        const QDBusError error = reply.error();
        const QString reason = error.message().isEmpty() ? QDBusError::errorString(error.type()) : error.message();
        co_return fail(ErrorCode::Unsupported, reason, error.name() + u": "_s + reason);
    }
    m_shownIds.insert(notification.identifier, reply.value());
    co_return Result<>{};
}

} // namespace Vorlet
