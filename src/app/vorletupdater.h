#pragma once

#include <platform/installedpackage.h>

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

namespace Vorlet {
class DesktopNotifier;
}

namespace Vorlet::App {

class UpdateCheck;
class UpdateWindow;

// The application's link to software updates, which come from the system's package manager
// through PackageKit. It starts when the program runs as the installed package (the package that
// owns the executable) and the service answers on the system bus; then a check may start. A
// check the user asks for shows its window; the one at launch stays quiet unless it finds an
// update, which a desktop notice then tells, opening the same window.
class VorletUpdater final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletUpdater)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    // Where the updater looks; the defaults are the running system's.
    struct Setup
    {
        QDBusConnection bus = QDBusConnection::systemBus();
        QString executable;                          // empty: the running program
        QString database = QStringLiteral("/var/lib/dpkg");// dpkg's records
        DesktopNotifier *notifier = nullptr;         // null: the application's notifier
        QStringList likelyPackages = {QStringLiteral("vorlet")};// whose file lists are read first
    };

    explicit VorletUpdater(Setup setup, QObject *parent = nullptr);
    ~VorletUpdater() override;
    static VorletUpdater &shared();

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    // Why a check can or cannot start, for the menu item's tooltip.
    QString status() const { return m_status; }
    // The package the program is installed from, when it is.
    std::optional<InstalledPackage> package() const { return m_package; }

    // A check the user asked for: its window shows progress and the answer.
    void checkForUpdates();
    // The quiet one at launch; sent before the updater has started, it runs once it has.
    void checkForUpdatesInBackground();
    UpdateWindow *window() const;

    // The installed package's version, else the version the program was built as; "0.1" when
    // it has none.
    static QString appVersionString();
    QString version() const;

Q_SIGNALS:
    // Also when only the status changed.
    void canCheckForUpdatesChanged(bool canCheck);

private:
    void started(const Result<QString> &service);
    void startFailed(const QString &reason);
    UpdateCheck *newCheck();
    void showWindow(UpdateCheck *check);
    void backgroundChanged();

    Setup m_setup;
    std::optional<InstalledPackage> m_package;
    bool m_canCheckForUpdates = false;
    bool m_starting = false;
    bool m_backgroundAsked = false;
    QString m_status;
    QPointer<UpdateCheck> m_check;
    QPointer<UpdateWindow> m_window;
};

} // namespace Vorlet::App
