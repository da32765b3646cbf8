#pragma once

#include <store/shell/indicatortimer.h>
#include "jobslots.h"
#include "publishfailures.h"
#include "siteinflight.h"
#include "sitelists.h"
#include "sitepublishing.h"
#include "storealerts.h"
#include "storeservices.h"
#include "storestartup.h"
#include "taskprogressindicatortype.h"
#include "vorletdetailviewtype.h"

#include <platform/result.h>

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <optional>

namespace Vorlet::Model {
class ArticleModel;
class MyVorletModel;
}

namespace Vorlet::Ipfs {
class IPFSState;
}

namespace Vorlet::Store {

class FollowedVorlet;

// Intervals of the store's three periodic jobs; a test shortens them.
struct StoreJobIntervals
{
    int publishMs = 600'000;
    int updateMs = 300'000;
    int analyticsMs = 60'000;
    // How long one site's publish or update may hold its place in a run; after that the run
    // goes on without waiting for it (the site stays busy for later runs until it ends).
    int placeDeadlineMs = 1'800'000;
};

// The application's one store: the own and followed sites loaded from the library, the sidebar
// selection with the article list and window titles made from it, the flags that open the main
// window's sheets and its alert, the state of long tasks, and the periodic jobs that publish,
// update and count traffic. GUI thread only: every property is read and written there, and
// every change emits its NOTIFY signal. Disk and network work runs on workers and lands here.
//
// The store owns the sites of its four lists (they are its QObject children). A caller that
// takes a site out of a list deletes it when done; a reload deletes the previous sites.
//
// Its parts do the work of their concern: the site lists and their changes, the start-up, the
// alerts about the library, publishing and waiting for the node, and the build problems and
// publish failures shown on the sites' rows.
class VorletStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletStore)
    Q_MOC_INCLUDE(<model/articlemodel.h>)
    Q_MOC_INCLUDE(<model/myvorletmodel.h>)
    Q_MOC_INCLUDE(<store/followedvorlet.h>)

    Q_PROPERTY(QList<Vorlet::Model::MyVorletModel *> myVorlets READ myVorlets WRITE setMyVorlets NOTIFY myVorletsChanged)
    Q_PROPERTY(QList<Vorlet::Store::FollowedVorlet *> followingVorlets READ followingVorlets WRITE setFollowingVorlets NOTIFY followingVorletsChanged)
    Q_PROPERTY(QList<Vorlet::Model::MyVorletModel *> myArchivedVorlets READ myArchivedVorlets NOTIFY myArchivedVorletsChanged)
    Q_PROPERTY(QList<Vorlet::Store::FollowedVorlet *> followingArchivedVorlets READ followingArchivedVorlets NOTIFY followingArchivedVorletsChanged)
    Q_PROPERTY(std::optional<Vorlet::Store::VorletDetailViewType> selectedView READ selectedView WRITE setSelectedView NOTIFY selectedViewChanged)
    Q_PROPERTY(Vorlet::Model::ArticleModel *selectedArticle READ selectedArticle WRITE setSelectedArticle NOTIFY selectedArticleChanged)
    Q_PROPERTY(QString navigationTitle READ navigationTitle WRITE setNavigationTitle NOTIFY navigationTitleChanged)
    Q_PROPERTY(QString navigationSubtitle READ navigationSubtitle WRITE setNavigationSubtitle NOTIFY navigationSubtitleChanged)
    Q_PROPERTY(bool isCreatingVorlet READ isCreatingVorlet WRITE setIsCreatingVorlet NOTIFY isCreatingVorletChanged)
    Q_PROPERTY(bool isEditingVorlet READ isEditingVorlet WRITE setIsEditingVorlet NOTIFY isEditingVorletChanged)
    Q_PROPERTY(bool isConfiguringMint READ isConfiguringMint WRITE setIsConfiguringMint NOTIFY isConfiguringMintChanged)
    Q_PROPERTY(bool isConfiguringAggregation READ isConfiguringAggregation WRITE setIsConfiguringAggregation NOTIFY isConfiguringAggregationChanged)
    Q_PROPERTY(bool isShowingMyArticleSettings READ isShowingMyArticleSettings WRITE setIsShowingMyArticleSettings NOTIFY isShowingMyArticleSettingsChanged)
    Q_PROPERTY(bool isEditingVorletCustomCode READ isEditingVorletCustomCode WRITE setIsEditingVorletCustomCode NOTIFY isEditingVorletCustomCodeChanged)
    Q_PROPERTY(bool isShowingVorletIPNS READ isShowingVorletIPNS WRITE setIsShowingVorletIPNS NOTIFY isShowingVorletIPNSChanged)
    Q_PROPERTY(bool isFollowingVorlet READ isFollowingVorlet WRITE setIsFollowingVorlet NOTIFY isFollowingVorletChanged)
    Q_PROPERTY(QString followingVorletLink READ followingVorletLink WRITE setFollowingVorletLink NOTIFY followingVorletLinkChanged)
    Q_PROPERTY(bool isShowingVorletInfo READ isShowingVorletInfo WRITE setIsShowingVorletInfo NOTIFY isShowingVorletInfoChanged)
    Q_PROPERTY(bool isMigrating READ isMigrating WRITE setIsMigrating NOTIFY isMigratingChanged)
    Q_PROPERTY(bool isRebuilding READ isRebuilding WRITE setIsRebuilding NOTIFY isRebuildingChanged)
    Q_PROPERTY(int rebuildTasks READ rebuildTasks WRITE setRebuildTasks NOTIFY rebuildTasksChanged)
    Q_PROPERTY(bool isQuickSharing READ isQuickSharing WRITE setIsQuickSharing NOTIFY isQuickSharingChanged)
    Q_PROPERTY(bool isAggregating READ isAggregating WRITE setIsAggregating NOTIFY isAggregatingChanged)
    Q_PROPERTY(QString currentTaskMessage READ currentTaskMessage WRITE setCurrentTaskMessage NOTIFY currentTaskMessageChanged)
    Q_PROPERTY(Vorlet::Store::TaskProgressIndicatorType currentTaskProgressIndicator READ currentTaskProgressIndicator WRITE setCurrentTaskProgressIndicator NOTIFY currentTaskProgressIndicatorChanged)
    Q_PROPERTY(bool isShowingWalletConnectV1QRCode READ isShowingWalletConnectV1QRCode WRITE setIsShowingWalletConnectV1QRCode NOTIFY isShowingWalletConnectV1QRCodeChanged)
    Q_PROPERTY(QString walletAddress READ walletAddress WRITE setWalletAddress NOTIFY walletAddressChanged)
    Q_PROPERTY(bool walletConnectV2Ready READ walletConnectV2Ready WRITE setWalletConnectV2Ready NOTIFY walletConnectV2ReadyChanged)
    Q_PROPERTY(bool isShowingWalletConnectV2QRCode READ isShowingWalletConnectV2QRCode WRITE setIsShowingWalletConnectV2QRCode NOTIFY isShowingWalletConnectV2QRCodeChanged)
    Q_PROPERTY(bool isShowingVorletPicker READ isShowingVorletPicker WRITE setIsShowingVorletPicker NOTIFY isShowingVorletPickerChanged)
    Q_PROPERTY(bool isShowingAlert READ isShowingAlert WRITE setIsShowingAlert NOTIFY isShowingAlertChanged)
    Q_PROPERTY(QString alertTitle READ alertTitle WRITE setAlertTitle NOTIFY alertTitleChanged)
    Q_PROPERTY(QString alertMessage READ alertMessage WRITE setAlertMessage NOTIFY alertMessageChanged)
    Q_PROPERTY(Vorlet::Store::VorletStore::AlertStyle alertStyle READ alertStyle WRITE setAlertStyle NOTIFY alertStyleChanged)
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY loaded)

public:
    // What the main window's alert reports, so it carries the matching icon: a failure (the
    // default, and what an alert set without a style is) or a success.
    enum class AlertStyle { Warning, Information };
    Q_ENUM(AlertStyle)

    // User-defaults keys of the saved site orders and the saved selection.
    static inline const QString myVorletsOrderKey = QStringLiteral("myVorletsOrder");
    static inline const QString followingVorletsOrderKey = QStringLiteral("followingVorletsOrder");
    static inline const QString lastSelectedViewKey = QStringLiteral("lastSelectedView");
    // Written at start-up when they hold no value: 0 and 1.
    static inline const QString publicGatewayIndexKey = QStringLiteral("VorletSettingsPublicGatewayIndexKey");
    static inline const QString ethereumChainIdKey = QStringLiteral("VorletSettingsEthereumChainId");
    // The message of a library that cannot be read at start-up, before the reason.
    static inline const QString loadFailurePrefix = QStringLiteral("Error when accessing vorlet repo: ");

    using JobIntervals = StoreJobIntervals;
    // How many publishes and followed-site updates run at once in one job run; each run has
    // places of its own.
    static constexpr int publishConcurrency = 5;
    static constexpr int updateConcurrency = 4;

    // The application's store, made (and started) on the first call, on the GUI thread.
    static VorletStore &shared();
    // The services the shared store is made with; call before the first shared().
    static void setSharedServices(StoreServices services);
    static void setSharedJobIntervals(JobIntervals intervals);
    // True exactly when the running executable's file name is "Tindrel"; worked out once.
    static bool isTindrelEdition();

    // Runs the start-up: writes the two setting defaults, loads the library on workers, then
    // restores the saved selection and starts the three periodic jobs. loaded() follows.
    explicit VorletStore(StoreServices services, JobIntervals intervals = {}, QObject *parent = nullptr);
    ~VorletStore() override;

    StoreServices &services() { return m_services; }
    IndicatorTimer &indicatorTimer() { return m_indicatorTimer; }
    // The first library load has ended (also when it failed).
    bool isLoaded() const { return m_startUp.isLoaded(); }

    // --- the library ----------------------------------------------------------------------
    // (Re)loads the four site lists from the library: folders are read on worker threads,
    // the sites land here. Fails when "My" or "Following" cannot be listed; when "Following"
    // fails the own sites are already replaced. The selection is left alone.
    QCoro::Task<Result<>> load();

    // --- site lists -----------------------------------------------------------------------
    const QList<Model::MyVorletModel *> &myVorlets() const { return m_lists.mine(); }
    const QList<FollowedVorlet *> &followingVorlets() const { return m_lists.following(); }
    const QList<Model::MyVorletModel *> &myArchivedVorlets() const { return m_lists.myArchived(); }
    const QList<FollowedVorlet *> &followingArchivedVorlets() const { return m_lists.followingArchived(); }
    // Assigning a list (or changing it in place) runs its observers; the store takes the sites.
    void setMyVorlets(const QList<Model::MyVorletModel *> &sites) { m_lists.setMine(sites); }
    void changeMyVorlets(const std::function<void(QList<Model::MyVorletModel *> &)> &change) { m_lists.changeMine(change); }
    void setFollowingVorlets(const QList<FollowedVorlet *> &sites) { m_lists.setFollowing(sites); }
    void changeFollowingVorlets(const std::function<void(QList<FollowedVorlet *> &)> &change)
    {
        m_lists.changeFollowing(change);
    }

    // Own sites (archived ones included) being published or rebuilt: what the quit guard
    // counts before it lets the application end.
    int busySiteCount() const { return m_lists.busySiteCount(); }

    // --- order ----------------------------------------------------------------------------
    // Apply the saved order ("myVorletsOrder", "followingVorletsOrder") to the lists.
    void loadMyVorletsOrder();
    void loadFollowingVorletsOrder();
    // Moves the own sites at `positions` in front of the site at `destination` (the list's
    // size: to the end), then saves the order.
    void moveMyVorlets(const QSet<int> &positions, int destination);
    // Writes the ids of myVorlets, in order, under "myVorletsOrder".
    void saveMyVorletsOrder();

    // --- selection ------------------------------------------------------------------------
    const std::optional<VorletDetailViewType> &selectedView() const { return m_selectedView; }
    void setSelectedView(const std::optional<VorletDetailViewType> &view);
    const std::optional<QList<Model::ArticleModel *>> &selectedArticleList() const { return m_selectedArticleList; }
    Model::ArticleModel *selectedArticle() const;
    void setSelectedArticle(Model::ArticleModel *article);
    // Rebuilds the article list, title and subtitle from the selection.
    void refreshSelectedArticles();
    // The smart lists, newest first.
    QList<Model::ArticleModel *> todayArticles() const;
    QList<Model::ArticleModel *> unreadArticles() const;
    QList<Model::ArticleModel *> starredArticles() const;

    // --- periodic jobs (the timers start them; awaitable for callers that want the end) --------
    QCoro::Task<> publishAllMyVorlets();
    QCoro::Task<> updateAllFollowingVorlets();
    QCoro::Task<> updateAllTrafficAnalytics();

    // --- jobs over all own sites: start their run and return at once ---------------------------
    void aggregate();
    void pinToStashery();
    void checkStasheryPinStatus();
    // The same runs, for a caller that waits for their end.
    QCoro::Task<> aggregateAll();
    QCoro::Task<> pinAllToStashery();
    QCoro::Task<> checkAllStasheryPinStatus();

    // --- the node publishes go through ------------------------------------------------------
    // From now on a rebuilt site whose publish finds this node not online waits for it, and the
    // waiting sites are published, one after the other, once the node is online again (its
    // launch has finished or the probe found it answering).
    // Without a node to follow every publish is tried at once.
    void followNode(Ipfs::IPFSState &node) { m_sitePublishing.followNode(node); }
    // The node followed, or none yet.
    [[nodiscard]] Ipfs::IPFSState *node() const { return m_sitePublishing.node(); }
    // The site was changed while the node was not online and is not published yet.
    bool isWaitingForNode(const Model::MyVorletModel &site) const { return m_sitePublishing.isWaitingForNode(site); }
    // The one way a user's publish runs (the site menu, the sheets, a sent or imported post):
    // with the node not online the site waits for it (and the call succeeds); a publish that
    // fails with the node online is kept as the site's publish failure until its next publish
    // succeeds, so the sidebar row shows it, and the error is returned for a caller with an alert.
    QCoro::Task<Result<>> publishSite(QPointer<Model::MyVorletModel> site) { return m_sitePublishing.publishSite(site); }
    // The reason the site's last publish failed; empty after a publish that went through.
    QString publishFailure(const Model::MyVorletModel &site) const { return m_failures.publishFailure(site); }
    // Why the site's last build failed (a post's or the site's own pages); empty once the builds
    // that failed have gone through. A site with one is not published.
    QString buildProblem(const Model::MyVorletModel &site) const { return m_failures.buildProblem(site); }
    // The end of a user's action on a site whose path has no alert of its own (the site menu's
    // publish and rebuild, the info sheet's publish, the work after a sheet's OK): counted as
    // unfinished work until it ends, and a failure shown on the site's row in the sidebar.
    QCoro::Task<> finishSiteAction(QString what, QPointer<Model::MyVorletModel> site, QCoro::Task<Result<>> action)
    {
        return m_failures.finishSiteAction(std::move(what), std::move(site), std::move(action));
    }
    // The same for an action whose failure has an alert: the main window's alert with that title
    // and the error's message.
    QCoro::Task<> finishAlertedAction(QString what, QString failureTitle, QCoro::Task<Result<>> action)
    {
        return m_failures.finishAlertedAction(std::move(what), std::move(failureTitle), std::move(action));
    }
    // Work that leads to a publish failed before it (the site's render after a send): shown
    // on the site's row as a failed publish is. A failure while the site has a build problem is
    // that problem's, which the row shows already and the next working build clears.
    void notePublishFailure(const Model::MyVorletModel &site, const QString &message) { m_failures.note(site, message); }
    // Publishes the waiting sites one after the other; each stops waiting as its publish starts.
    QCoro::Task<> publishWaitingSites() { return m_sitePublishing.publishWaitingSites(); }

    // --- alert ------------------------------------------------------------------------------
    // Shows the main window's alert with this title and message; a failure unless told.
    void showAlert(const QString &title, const QString &message, AlertStyle style = AlertStyle::Warning);

    // --- plain fields -------------------------------------------------------------------------
    QList<QUrl> importingArticleURLs;
    // The package kind of those URLs (".post" when true, ".article" otherwise), for the picker.
    bool importingArticlesAsPosts = true;

    // --- flags and texts ----------------------------------------------------------------------
    QString navigationTitle() const { return m_navigationTitle; }
    void setNavigationTitle(const QString &value);
    QString navigationSubtitle() const { return m_navigationSubtitle; }
    void setNavigationSubtitle(const QString &value);
    bool isCreatingVorlet() const { return m_isCreatingVorlet; }
    void setIsCreatingVorlet(bool value);
    bool isEditingVorlet() const { return m_isEditingVorlet; }
    void setIsEditingVorlet(bool value);
    bool isConfiguringMint() const { return m_isConfiguringMint; }
    void setIsConfiguringMint(bool value);
    bool isConfiguringAggregation() const { return m_isConfiguringAggregation; }
    void setIsConfiguringAggregation(bool value);
    bool isShowingMyArticleSettings() const { return m_isShowingMyArticleSettings; }
    void setIsShowingMyArticleSettings(bool value);
    bool isEditingVorletCustomCode() const { return m_isEditingVorletCustomCode; }
    void setIsEditingVorletCustomCode(bool value);
    bool isShowingVorletIPNS() const { return m_isShowingVorletIPNS; }
    void setIsShowingVorletIPNS(bool value);
    bool isFollowingVorlet() const { return m_isFollowingVorlet; }
    void setIsFollowingVorlet(bool value);
    QString followingVorletLink() const { return m_followingVorletLink; }
    void setFollowingVorletLink(const QString &value);
    bool isShowingVorletInfo() const { return m_isShowingVorletInfo; }
    void setIsShowingVorletInfo(bool value);
    bool isMigrating() const { return m_isMigrating; }
    void setIsMigrating(bool value);
    bool isRebuilding() const { return m_isRebuilding; }
    void setIsRebuilding(bool value);
    int rebuildTasks() const { return m_rebuildTasks; }
    void setRebuildTasks(int value);
    bool isQuickSharing() const { return m_isQuickSharing; }
    void setIsQuickSharing(bool value);
    bool isAggregating() const { return m_isAggregating; }
    void setIsAggregating(bool value);
    QString currentTaskMessage() const { return m_currentTaskMessage; }
    void setCurrentTaskMessage(const QString &value);
    TaskProgressIndicatorType currentTaskProgressIndicator() const { return m_currentTaskProgressIndicator; }
    void setCurrentTaskProgressIndicator(TaskProgressIndicatorType value);
    bool isShowingWalletConnectV1QRCode() const { return m_isShowingWalletConnectV1QRCode; }
    void setIsShowingWalletConnectV1QRCode(bool value);
    QString walletAddress() const { return m_walletAddress; }
    void setWalletAddress(const QString &value);
    bool walletConnectV2Ready() const { return m_walletConnectV2Ready; }
    void setWalletConnectV2Ready(bool value);
    bool isShowingWalletConnectV2QRCode() const { return m_isShowingWalletConnectV2QRCode; }
    void setIsShowingWalletConnectV2QRCode(bool value);
    bool isShowingVorletPicker() const { return m_isShowingVorletPicker; }
    void setIsShowingVorletPicker(bool value);
    bool isShowingAlert() const { return m_isShowingAlert; }
    void setIsShowingAlert(bool value);
    QString alertTitle() const { return m_alertTitle; }
    void setAlertTitle(const QString &value);
    QString alertMessage() const { return m_alertMessage; }
    void setAlertMessage(const QString &value);
    AlertStyle alertStyle() const { return m_alertStyle; }
    void setAlertStyle(AlertStyle value);

Q_SIGNALS:
    void loaded();
    void myVorletsChanged();
    void followingVorletsChanged();
    void myArchivedVorletsChanged();
    void followingArchivedVorletsChanged();
    void selectedViewChanged();
    void selectedArticleListChanged();
    void selectedArticleChanged();
    void navigationTitleChanged();
    void navigationSubtitleChanged();
    void isCreatingVorletChanged();
    void isEditingVorletChanged();
    void isConfiguringMintChanged();
    void isConfiguringAggregationChanged();
    void isShowingMyArticleSettingsChanged();
    void isEditingVorletCustomCodeChanged();
    void isShowingVorletIPNSChanged();
    void isFollowingVorletChanged();
    void followingVorletLinkChanged();
    void isShowingVorletInfoChanged();
    void isMigratingChanged();
    void isRebuildingChanged();
    void rebuildTasksChanged();
    void isQuickSharingChanged();
    void isAggregatingChanged();
    void currentTaskMessageChanged();
    void currentTaskProgressIndicatorChanged();
    void isShowingWalletConnectV1QRCodeChanged();
    void walletAddressChanged();
    void walletConnectV2ReadyChanged();
    void isShowingWalletConnectV2QRCodeChanged();
    void isShowingVorletPickerChanged();
    void isShowingAlertChanged();
    void alertTitleChanged();
    void alertMessageChanged();
    void alertStyleChanged();
    // A site started or stopped waiting for the node.
    void waitingForNodeChanged();
    // A site's publish failed, or went through after one that had failed.
    void publishFailureChanged();

private:
    // The parts that reach the store's own refresh and start-up steps.
    friend class SiteLists;
    friend class StoreStartUp;

    template<typename T, typename Signal>
    void assign(T &member, const T &value, Signal changed);

    void restoreSelection();
    void startTimers();
    void selectedViewDidChange(const std::optional<VorletDetailViewType> &old);
    void scheduleRefresh();
    void setSelectedArticleList(const std::optional<QList<Model::ArticleModel *>> &list);
    QCoro::Task<> checkStasheryPinStatusOf(QPointer<Model::MyVorletModel> site);

    StoreServices m_services;
    JobIntervals m_intervals;
    IndicatorTimer m_indicatorTimer;
    SiteLists m_lists;
    StoreAlerts m_alerts;
    PublishFailures m_failures;
    SitePublishing m_sitePublishing;
    StoreStartUp m_startUp;
    bool m_refreshScheduled = false;
    SiteInFlight m_publishing;
    SiteInFlight m_updating;
    SiteInFlight m_aggregating;
    SiteInFlight m_checkingStashery;
    SiteInFlight m_countingTraffic;
    SiteInFlight m_pinning;
    // Stashery CIDs reported but not saved yet, by site: retried on the next status run.
    QSet<QUuid> m_unsavedStasheryPinCID;
    std::optional<VorletDetailViewType> m_selectedView;
    std::optional<QList<Model::ArticleModel *>> m_selectedArticleList;
    QPointer<Model::ArticleModel> m_selectedArticle;
    QString m_navigationTitle;
    QString m_navigationSubtitle;
    bool m_isCreatingVorlet = false;
    bool m_isEditingVorlet = false;
    bool m_isConfiguringMint = false;
    bool m_isConfiguringAggregation = false;
    bool m_isShowingMyArticleSettings = false;
    bool m_isEditingVorletCustomCode = false;
    bool m_isShowingVorletIPNS = false;
    bool m_isFollowingVorlet = false;
    QString m_followingVorletLink;
    bool m_isShowingVorletInfo = false;
    bool m_isMigrating = false;
    bool m_isRebuilding = false;
    int m_rebuildTasks = 0;
    bool m_isQuickSharing = false;
    bool m_isAggregating = false;
    QString m_currentTaskMessage;
    TaskProgressIndicatorType m_currentTaskProgressIndicator = TaskProgressIndicatorType::none;
    bool m_isShowingWalletConnectV1QRCode = false;
    QString m_walletAddress;
    bool m_walletConnectV2Ready = false;
    bool m_isShowingWalletConnectV2QRCode = false;
    bool m_isShowingVorletPicker = false;
    bool m_isShowingAlert = false;
    QString m_alertTitle;
    QString m_alertMessage;
    AlertStyle m_alertStyle = AlertStyle::Warning;
};

} // namespace Vorlet::Store

Q_DECLARE_METATYPE(Vorlet::Store::TaskProgressIndicatorType)
