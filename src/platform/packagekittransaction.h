#pragma once

#include <platform/result.h>

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace Vorlet {

// One package as PackageKit names it: "name;version;arch;data".
struct PackageKitPackage
{
    uint info = 0; // the kind: installed, available, an update's urgency, ...
    QString id;
    QString summary;

    QString name() const { return id.section(u';', 0, 0); }
    QString version() const { return id.section(u';', 1, 1); }
};

// One transaction of the PackageKit service on its bus: it is made, one method of it is called
// (RefreshCache, GetUpdates, UpdatePackages, ...), and its signals report the packages it finds,
// its progress and its end. `finished` comes exactly once, also when the call is refused, the
// service goes away or stops answering, or the transaction is cancelled.
class PackageKitTransaction final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PackageKitTransaction)
public:
    // Values of the service's enumerations the program uses.
    enum : uint { InfoBlocked = 9 };
    enum : quint64 { FilterNone = 1u << 1, FilterInstalled = 1u << 2, FlagOnlyTrusted = 1u << 1 };

    explicit PackageKitTransaction(QDBusConnection bus, QObject *parent = nullptr);
    ~PackageKitTransaction() override;

    // Hints for the service, e.g. "interactive=true" (the system may ask the user for consent).
    void setHints(QStringList hints) { m_hints = std::move(hints); }
    // With no signal from the service for this long, the transaction ends with an error.
    void setIdleTimeout(int milliseconds) { m_idle.setInterval(milliseconds); }
    // Makes the transaction and calls `method` on it; once per object.
    void start(const QString &method, const QVariantList &arguments);
    // Asks the service to stop; `finished` follows with ErrorCode::Cancelled.
    void cancel();
    bool isRunning() const { return m_started && !m_done; }
    const Result<> &outcome() const { return m_outcome; }

    static QString serviceName();

Q_SIGNALS:
    void package(const Vorlet::PackageKitPackage &package);
    // 0 to 100, or -1 while the service cannot tell.
    void percentageChanged(int percentage);
    // Once, when the transaction has ended: `outcome` says how.
    void finished();

private Q_SLOTS:
    void onPackage(uint info, const QString &packageId, const QString &summary);
    void onErrorCode(uint code, const QString &details);
    void onFinished(uint exit, uint runtime);
    void onPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    void created(QDBusPendingCallWatcher *watcher);
    void called(QDBusPendingCallWatcher *watcher);
    void connectSignals(bool connect);
    void finish(Result<> outcome);
    void stillAnswering();

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_serviceWatcher = nullptr;
    QString m_path;
    QString m_method;
    QVariantList m_arguments;
    QStringList m_hints;
    QString m_errorDetails;
    uint m_errorCode = 0;
    bool m_started = false;
    bool m_cancelRequested = false;
    bool m_done = false;
    int m_packages = 0;
    Result<> m_outcome;
    QTimer m_idle;
};

} // namespace Vorlet

Q_DECLARE_METATYPE(Vorlet::PackageKitPackage)
