#pragma once

// A stand-in for the PackageKit service on a private bus, with the parts of its D-Bus interface
// the program calls: CreateTransaction, and on a transaction SetHints, RefreshCache, GetUpdates,
// UpdatePackages and Cancel, answered with the Package, ErrorCode and Finished signals and the
// Percentage property as the real service sends them. What it answers is set by its script; it
// logs every call. An install writes the new version into the test's dpkg status file, as dpkg
// would.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

struct PackageKitScript
{
    QStringList updates;         // the package ids GetUpdates lists, with the info "normal"
    uint refreshErrorCode = 0;   // RefreshCache fails with this error code and its details
    QString refreshErrorDetails;
    bool holdRefresh = false;    // RefreshCache runs until it is cancelled
    bool refuseInstall = false;  // UpdatePackages is refused by the system's policy
    QString statusFile;          // dpkg's status, rewritten by an install
    QString installedVersion;    // what an install writes there
};

class PackageKitStandIn;

class PackageKitStandInTransaction final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit.Transaction")
public:
    PackageKitStandInTransaction(PackageKitStandIn &service, QString path);

public Q_SLOTS:
    void SetHints(const QStringList &hints);
    void RefreshCache(bool force);
    void GetUpdates(qulonglong filter);
    void UpdatePackages(qulonglong flags, const QStringList &packageIds);
    void Cancel();

private:
    void emitSignal(const QString &name, const QVariantList &arguments);
    void percentage(uint value);
    void finish(uint exit);

    PackageKitStandIn &m_service;
    QString m_path;
    bool m_running = false;
};

class PackageKitStandIn final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.PackageKit")
    Q_PROPERTY(uint VersionMajor READ versionMajor)
    Q_PROPERTY(uint VersionMinor READ versionMinor)
    Q_PROPERTY(uint VersionMicro READ versionMicro)
public:
    // Takes the service's name on the bus at `address`, under a connection of its own.
    explicit PackageKitStandIn(const QString &address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("packagekit-stand-in")))
    {
        m_bus.registerObject(QStringLiteral("/org/freedesktop/PackageKit"), this,
                             QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        m_registered = m_bus.registerService(QStringLiteral("org.freedesktop.PackageKit"));
    }
    ~PackageKitStandIn() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.PackageKit"));
        m_transactions.clear();
        QDBusConnection::disconnectFromBus(QStringLiteral("packagekit-stand-in"));
    }

    bool isRegistered() const { return m_registered; }
    uint versionMajor() const { return 1; }
    uint versionMinor() const { return 2; }
    uint versionMicro() const { return 6; }

    PackageKitScript script;
    QStringList calls; // "RefreshCache false", "GetUpdates 2", ...
    QDBusConnection bus() const { return m_bus; }

public Q_SLOTS:
    QDBusObjectPath CreateTransaction()
    {
        const QString path = QStringLiteral("/%1_standin").arg(m_transactions.size() + 1);
        auto transaction = std::make_unique<PackageKitStandInTransaction>(*this, path);
        m_bus.registerObject(path, transaction.get(), QDBusConnection::ExportAllSlots);
        m_transactions.push_back(std::move(transaction));
        calls << QStringLiteral("CreateTransaction");
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    std::vector<std::unique_ptr<PackageKitStandInTransaction>> m_transactions;
};

inline PackageKitStandInTransaction::PackageKitStandInTransaction(PackageKitStandIn &service, QString path)
    : m_service(service)
    , m_path(std::move(path))
{
}

inline void PackageKitStandInTransaction::emitSignal(const QString &name, const QVariantList &arguments)
{
    QDBusMessage signal =
        QDBusMessage::createSignal(m_path, QStringLiteral("org.freedesktop.PackageKit.Transaction"), name);
    signal.setArguments(arguments);
    m_service.bus().send(signal);
}

inline void PackageKitStandInTransaction::percentage(uint value)
{
    QDBusMessage signal = QDBusMessage::createSignal(m_path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.freedesktop.PackageKit.Transaction")
           << QVariantMap{{QStringLiteral("Percentage"), QVariant::fromValue(value)}} << QStringList();
    m_service.bus().send(signal);
}

inline void PackageKitStandInTransaction::finish(uint exit)
{
    m_running = false;
    emitSignal(QStringLiteral("Finished"), {exit, 10u});
}

inline void PackageKitStandInTransaction::SetHints(const QStringList &hints)
{
    m_service.calls << QStringLiteral("SetHints ") + hints.join(u',');
}

inline void PackageKitStandInTransaction::RefreshCache(bool force)
{
    m_service.calls << QStringLiteral("RefreshCache ") + (force ? QStringLiteral("true") : QStringLiteral("false"));
    m_running = true;
    // After the reply, as the service works and then signals.
    QTimer::singleShot(0, this, [this] {
        percentage(40);
        const PackageKitScript &script = m_service.script;
        if (script.holdRefresh)
            return;
        if (script.refreshErrorCode != 0) {
            emitSignal(QStringLiteral("ErrorCode"), {script.refreshErrorCode, script.refreshErrorDetails});
            finish(2); // failed
            return;
        }
        finish(1);
    });
}

inline void PackageKitStandInTransaction::GetUpdates(qulonglong filter)
{
    m_service.calls << QStringLiteral("GetUpdates %1").arg(filter);
    QTimer::singleShot(0, this, [this] {
        emitSignal(QStringLiteral("Package"), {5u, QStringLiteral("libother;2.0;amd64;bookworm"), QStringLiteral("Another")});
        for (const QString &id : std::as_const(m_service.script.updates))
            emitSignal(QStringLiteral("Package"), {5u, id, QStringLiteral("Personal websites on IPFS")});
        finish(1);
    });
}

inline void PackageKitStandInTransaction::UpdatePackages(qulonglong flags, const QStringList &packageIds)
{
    m_service.calls << QStringLiteral("UpdatePackages %1 ").arg(flags) + packageIds.join(u',');
    if (m_service.script.refuseInstall) {
        sendErrorReply(QStringLiteral("org.freedesktop.PackageKit.Transaction.RefusedByPolicy"),
                       QStringLiteral("org.freedesktop.packagekit.package-install not granted"));
        return;
    }
    QTimer::singleShot(0, this, [this] {
        percentage(70);
        PackageKitScript &script = m_service.script;
        QFile status(script.statusFile);
        if (status.open(QIODevice::WriteOnly))
            status.write("Package: vorlet\nStatus: install ok installed\nVersion: " + script.installedVersion.toUtf8()
                         + "\n");
        script.updates.clear();
        finish(1);
    });
}

inline void PackageKitStandInTransaction::Cancel()
{
    m_service.calls << QStringLiteral("Cancel");
    if (!m_running)
        return;
    QTimer::singleShot(0, this, [this] {
        emitSignal(QStringLiteral("ErrorCode"), {17u, QStringLiteral("The task was stopped successfully")});
        finish(3); // cancelled
    });
}
