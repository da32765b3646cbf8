/*
 * Reads PackageKit's version over D-Bus as three properties, awaited one after another so that the
 * event loop keeps running, and joins them with dots; the first call that fails ends the probe
 * with an error.
 */
#include "packagekitservice.h"

#include "packagekittransaction.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace Vorlet {

struct PackageKitServiceTr
{
    Q_DECLARE_TR_FUNCTIONS(Vorlet::PackageKitService)
};

// The bus starts the service on the first call: it may take a few seconds on a busy machine.
static constexpr int probeTimeoutMs = 25'000;

// The bus connection is taken by value, so the coroutine keeps its own handle while it is
// suspended.
QCoro::Task<Result<QString>> PackageKitService::probe(QDBusConnection bus)
{
    if (!bus.isConnected())
        co_return fail(ErrorCode::Unsupported, PackageKitServiceTr::tr("There is no system bus to reach PackageKit on."),
                       bus.lastError().message());
    const QString service = PackageKitTransaction::serviceName();
    const QString path = u"/org/freedesktop/PackageKit"_s;
    QString version;
    for (const QString &part : {u"VersionMajor"_s, u"VersionMinor"_s, u"VersionMicro"_s}) {
        QDBusMessage get = QDBusMessage::createMethodCall(service, path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
        // The service name doubles as the interface name here, which is the first argument of Get.
        get << service << part;
        QDBusPendingCallWatcher watcher(bus.asyncCall(get, probeTimeoutMs));
        // A call that already has its answer is read at once, without suspending.
        if (!watcher.isFinished())
            co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
        const QDBusPendingReply<QDBusVariant> reply = watcher;
        if (reply.isError()) {
            const QDBusError error = reply.error();
            // An error may come without a message; Qt's text for the error type then fills the
            // gap.
            const QString words = error.message().isEmpty() ? QDBusError::errorString(error.type()) : error.message();
            co_return fail(ErrorCode::Unsupported,
                           PackageKitServiceTr::tr("The package service PackageKit does not answer on the system bus: %1")
                               .arg(words.left(500)),
                           error.name());
        }
        // The dot goes in only once something precedes it: parts 1, 2 and 6 give "1", "1.2", then
        // "1.2.6".
        version += (version.isEmpty() ? QString() : u"."_s) + QString::number(reply.value().variant().toUInt());
    }
    co_return version;
}

} // namespace Vorlet
