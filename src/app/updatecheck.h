#pragma once

#include <platform/installedpackage.h>

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>

namespace Vorlet {
class PackageKitTransaction;
struct PackageKitPackage;
}

namespace Vorlet::App {

// One look for a newer version of the installed package through PackageKit: the package lists
// are refreshed, the updates are listed, and the one for our package, when there is one, can be
// installed. Its state says where it is; `changed` follows every change.
class UpdateCheck final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateCheck)
public:
    enum class State { Idle, Refreshing, Looking, Available, UpToDate, Installing, Installed, Failed, Cancelled };
    Q_ENUM(State)

    // `database` is dpkg's, where the installed version is read again after each step.
    UpdateCheck(QDBusConnection bus, InstalledPackage package, QString database, QObject *parent = nullptr);
    ~UpdateCheck() override;

    void check();
    // Installs the update found; the system may ask the user for consent first.
    void install();
    void cancel();

    State state() const { return m_state; }
    bool isRunning() const;
    // 0 to 100 while a step runs, -1 while the service cannot tell.
    int percentage() const { return m_percentage; }
    QString installedVersion() const { return m_package.version; }
    QString availableVersion() const { return m_available; }
    // Why the last step failed, in words for the user.
    QString errorMessage() const { return m_error; }
    // True when the failure came while installing, not while looking.
    bool failedInstalling() const { return m_failedInstalling; }

Q_SIGNALS:
    void changed();

private:
    void setState(State state);
    void run(const QString &method, const QVariantList &arguments, const QStringList &hints = {});
    void stepFinished();
    void onPackage(const PackageKitPackage &package);

    QDBusConnection m_bus;
    InstalledPackage m_package;
    QString m_database;
    QPointer<PackageKitTransaction> m_transaction;
    State m_state = State::Idle;
    int m_percentage = -1;
    QString m_availableId;
    QString m_available;
    QString m_error;
    bool m_failedInstalling = false;
};

} // namespace Vorlet::App
