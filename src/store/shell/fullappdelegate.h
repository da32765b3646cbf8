#pragma once

#include <platform/result.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Store {

class FollowedVorlet;
class VorletStore;

// The notification centre's settings as the launch reads them.
struct NotificationSettings
{
    enum class Authorization { NotDetermined, Denied, Authorized, Provisional, Ephemeral };
    Authorization authorization = Authorization::NotDetermined;
    bool alertsDisabled = false;
    QString description;
};

// What the launch does about notifications.
enum class NotificationSetup {
    Nothing,              // not allowed: stop
    RequestAuthorization, // badge and alert
    BecomeDelegate,       // this object receives the clicks; the two categories are registered
};

// One window of the application, for the restore when the application becomes active.
struct DelegateWindow
{
    QString description;
    bool isProgramWindow = true; // a window of the program's own scenes, not a panel or dialog
    bool isMain = false;
    bool isMiniaturized = false;
    std::function<void()> raise;         // make key and order to the front
    std::function<void()> deminiaturize;
};

// The parts of the program the full delegate reaches; those not built yet (following, quick
// share, the wallet) are small functions the application fills in. Unset ones do nothing.
struct FullDelegateServices
{
    std::function<void()> checkForUpdatesInBackground;
    std::function<QCoro::Task<>()> migrateLegacyStore;
    // The information dictionary's "WALLETCONNECTV2_ENABLED" (invalid when absent).
    QVariant walletConnectV2Enabled;
    std::function<Result<>()> setupWalletConnectV2;
    std::function<void(NotificationSetup setup)> applyNotificationSetup;

    std::function<QCoro::Task<Result<FollowedVorlet *>>(QString link)> follow;
    std::function<Result<Model::MyVorletModel *>(QString bundle, bool siteExtension)> importBackup;
    std::function<QCoro::Task<Result<>>(QList<QUrl> urls, bool post)> importArticles;
    std::function<Result<>(QList<QUrl> urls)> prepareQuickShare;
    // The modal warning of a failed quick share.
    std::function<void(QString title, QString message)> warn;
    std::function<void(QUrl url)> openUrl;
    std::function<QList<DelegateWindow>()> windows;
};

// The fuller set of application callbacks of the earlier generation: the launch with the
// legacy migration and the wallet set-up, "vorlet://" links, site backups and ".article"
// packages opened from the desktop, clicks on the two kinds of followed-site notifications,
// and the restore of minimised windows. Not installed: the application uses the shell's own
// delegate; this one is driven by its tests.
class FullAppDelegate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FullAppDelegate)
public:
    static inline const QString readArticleCategory = QStringLiteral("VorletReadArticleNotification");
    static inline const QString showVorletCategory = QStringLiteral("VorletShowVorletNotification");
    static inline const QString linkScheme = QStringLiteral("vorlet://");

    FullAppDelegate(VorletStore &store, FullDelegateServices services, QObject *parent = nullptr);

    // The launch sequence: notification settings, migration, update check, wallet.
    QCoro::Task<> applicationDidFinishLaunching(NotificationSettings settings);
    static NotificationSetup notificationSetup(const NotificationSettings &settings);

    bool applicationShouldHandleReopen() const { return true; }
    bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    // The presentation of a notification that arrives while the program is in front.
    QStringList willPresentNotificationOptions() const { return {QStringLiteral("badge"), QStringLiteral("banner")}; }

    // Decides on the first address only: a link to follow, a site backup, article packages
    // (all addresses), or a quick share of all of them.
    QCoro::Task<> openURLs(QList<QUrl> urls);
    // A click on a notification: only the default action of the two categories does anything.
    QCoro::Task<> didReceiveNotificationResponse(QString category, QString identifier, bool defaultAction);
    // The application became active: the first minimised program window comes to the front,
    // later ones are restored.
    void applicationWillBecomeActive(bool objectIsApplication);

private:
    QCoro::Task<> follow(QString link);
    void importBackup(const QUrl &bundle, bool siteExtension);
    QCoro::Task<> importArticles(QList<QUrl> urls);
    void selectFollowed(FollowedVorlet *site);

    VorletStore &m_store;
    FullDelegateServices m_services;
};

} // namespace Vorlet::Store
