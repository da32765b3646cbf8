#include "vorletstore.h"

#include "buildproblemrecord.h"
#include "followedvorlet.h"
#include "publishproblem.h"
#include "storelog.h"

#include <ipfs/ipfsstate.h>
#include <model/ipfsgateway.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <publish/unfinishedwork.h>
#include <publish/vorletstatusmanager.h>
#include <sitebuild/buildproblems.h>
#include <sitebuild/rebuildprogress.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>

namespace Vorlet::Store {

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcVorletStore, "VorletStore")

static std::optional<StoreServices> &sharedServices()
{
    static std::optional<StoreServices> services;
    return services;
}

static VorletStore::JobIntervals &sharedIntervals()
{
    static VorletStore::JobIntervals intervals;
    return intervals;
}

void VorletStore::setSharedServices(StoreServices services)
{
    sharedServices() = std::move(services);
}

void VorletStore::setSharedJobIntervals(JobIntervals intervals)
{
    sharedIntervals() = intervals;
}

VorletStore &VorletStore::shared()
{
    static VorletStore *instance = [] {
        // The application sets the table before the store's first use; without one nothing is
        // wired and there is nothing to load.
        StoreServices services = sharedServices() ? *sharedServices() : StoreServices{};
        return new VorletStore(std::move(services), sharedIntervals(), QCoreApplication::instance());
    }();
    return *instance;
}

bool VorletStore::isTindrelEdition()
{
    return Model::IPFSGateways::isTindrelEdition();
}

VorletStore::VorletStore(StoreServices services, JobIntervals intervals, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_intervals(intervals)
    , m_indicatorTimer(this)
    , m_navigationTitle(isTindrelEdition() ? u"Tindrel"_s : u"Vorlet"_s)
{
    // The rebuild of a site keeps its progress where the site build can reach it; the store
    // shows it as its own two fields.
    Render::RebuildProgress &rebuild = Render::RebuildProgress::shared();
    connect(&rebuild, &Render::RebuildProgress::changed, this, [this, &rebuild] {
        setRebuildTasks(rebuild.rebuildTasks());
        setIsRebuilding(rebuild.isRebuilding());
    });
    // The row of a site whose build failed or was mended changes with it; the problems are kept
    // with the site's records, so that a restart still shows them and publishes nothing.
    connect(&Render::BuildProblems::shared(), &Render::BuildProblems::changed, this, [this](const QUuid &id) {
        keepBuildProblem(id);
        Q_EMIT publishFailureChanged();
    });
    // A rebuilt site is published, for as long as the application runs: also with the main
    // window closed.
    connect(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted, this,
            [this](const QString &name, const QVariant &object) {
                if (name == Model::NotificationName::publishMyVorlet)
                    publishRebuilt(qobject_cast<Model::MyVorletModel *>(object.value<QObject *>()));
            });
    writeSettingDefaults();
    startUp();
}

QCoro::Task<> VorletStore::publishRebuilt(QPointer<Model::MyVorletModel> site)
{
    // No temporaries in a co_await expression: g++ 12 destroys them twice.
    QCoro::Task<Result<>> publishing = publishOrWait(site);
    const Result<> published = co_await std::move(publishing);
    if (!published)
        qCDebug(lcVorletStore).noquote() << "The rebuilt site was not published:" << published.error().message;
}

QCoro::Task<Result<>> VorletStore::publishSite(QPointer<Model::MyVorletModel> site)
{
    QCoro::Task<Result<>> publishing = publishOrWait(site);
    const Result<> published = co_await std::move(publishing);
    co_return published;
}

QCoro::Task<Result<>> VorletStore::publishOrWait(QPointer<Model::MyVorletModel> site)
{
    if (!site)
        co_return fail(VorletError::VorletNotExistsError, ErrorCode::NotFound, tr("The site no longer exists."));
    if (!m_services.publish)
        co_return fail(ErrorCode::Invalid, tr("The site cannot be published."), u"no publish is wired"_s);
    const QString name = site->name();
    const QString id = site->idString();
    // A folder whose last build failed is not what the library holds: it goes out once mended.
    if (const QString problem = buildProblem(*site); !problem.isEmpty()) {
        qCInfo(lcVorletStore).noquote() << u"Not publishing "_s + name + u", its build failed: "_s + problem;
        co_return fail(ErrorCode::Invalid, tr("The site was not published: its build failed. %1").arg(problem));
    }
    if (nodeOffline()) {
        qCInfo(lcVorletStore).noquote() << u"The IPFS node is not online, publish waits for it: "_s + name;
        setWaitingForNode(site, true);
        co_return Result<>{};
    }
    QPointer<VorletStore> self(this);
    setWaitingForNode(site, false);
    // On record until the publish ends: one that the application's end cuts off is done again
    // at the next start.
    keepPublishUnderway(*site, true);
    QCoro::Task<Result<>> publishing = m_services.publish(*this, site);
    const Result<> published = co_await std::move(publishing);
    if (!self || !site)
        co_return published;
    if (!Publish::VorletStatusManager::shared().shuttingDown())
        keepPublishUnderway(*site, false);
    if (published) {
        notePublishFailure(*site, QString());
        co_return published;
    }
    qCDebug(lcVorletStore) << u"Failed to publish: "_s + name + u" id="_s + id;
    // The node went away while the site was published: it is published again when it is back.
    if (nodeOffline()) {
        setWaitingForNode(site, true);
        co_return Result<>{};
    }
    // Skipped because a rebuild runs: the rebuild publishes the site when it ends.
    if (published.error().code != ErrorCode::Cancelled)
        notePublishFailure(*site, published.error().message);
    co_return published;
}

QCoro::Task<> VorletStore::finishSiteAction(QString what, QPointer<Model::MyVorletModel> site,
                                            QCoro::Task<Result<>> action)
{
    Publish::UnfinishedWork::Token work = Publish::UnfinishedWork::start(what);
    QPointer<VorletStore> self(this);
    const Result<> done = co_await std::move(action);
    if (done || !self)
        co_return;
    qCInfo(lcVorletStore).noquote() << what << "failed:" << done.error().message << done.error().detail;
    // A publish skipped for a rebuild under way is done by that rebuild's end.
    if (site && done.error().code != ErrorCode::Cancelled)
        notePublishFailure(*site, done.error().message);
}

QCoro::Task<> VorletStore::finishAlertedAction(QString what, QString failureTitle, QCoro::Task<Result<>> action)
{
    Publish::UnfinishedWork::Token work = Publish::UnfinishedWork::start(what);
    QPointer<VorletStore> self(this);
    const Result<> done = co_await std::move(action);
    if (done || !self)
        co_return;
    qCInfo(lcVorletStore).noquote() << what << "failed:" << done.error().message << done.error().detail;
    showAlert(failureTitle, done.error().message);
}

QString VorletStore::buildProblem(const Model::MyVorletModel &site) const
{
    return Render::BuildProblems::shared().reason(site.id());
}

QString VorletStore::publishFailure(const Model::MyVorletModel &site) const
{
    return m_publishFailures.value(site.id());
}

void VorletStore::notePublishFailure(const Model::MyVorletModel &site, const QString &message)
{
    // A failed build is the site's build problem, on its row until a build goes through; kept as
    // a publish failure as well, it would outlast the build that mends it.
    if (!message.isEmpty() && !buildProblem(site).isEmpty())
        return;
    const QString old = m_publishFailures.value(site.id());
    if (old == message)
        return;
    if (message.isEmpty())
        m_publishFailures.remove(site.id());
    else
        m_publishFailures.insert(site.id(), message);
    // Kept with the site's records, so that a restart still shows a site that is not published.
    if (const Result<> kept = PublishProblem::save(site, message); !kept)
        qCWarning(lcVorletStore).noquote() << kept.error().message << kept.error().detail;
    Q_EMIT publishFailureChanged();
}

void VorletStore::keepPublishUnderway(const Model::MyVorletModel &site, bool underway)
{
    if (const Result<> kept = PublishProblem::noteUnderway(site, underway); !kept)
        qCWarning(lcVorletStore).noquote() << kept.error().message << kept.error().detail;
}

void VorletStore::keepBuildProblem(const QUuid &id)
{
    for (const Model::MyVorletModel *site : std::as_const(m_myVorlets) + std::as_const(m_myArchivedVorlets)) {
        if (site->id() != id)
            continue;
        if (const Result<> kept = BuildProblemRecord::save(*site, Render::BuildProblems::shared().record(id)); !kept)
            qCWarning(lcVorletStore).noquote() << kept.error().message << kept.error().detail;
        return;
    }
}

QCoro::Task<> VorletStore::rebuildCutOff(QPointer<Model::MyVorletModel> site)
{
    if (!m_services.rebuild)
        co_return;
    qCInfo(lcVorletStore).noquote() << u"The last build of "_s + site->name() + u" was cut off; building it again"_s;
    QCoro::Task<Result<>> rebuilding = m_services.rebuild(site.data());
    const Result<> rebuilt = co_await std::move(rebuilding);
    if (!rebuilt)
        qCWarning(lcVorletStore).noquote() << "The site whose build was cut off did not build:" << rebuilt.error().message
                                           << rebuilt.error().detail;
}

void VorletStore::restorePublishFailures()
{
    bool restored = false;
    for (Model::MyVorletModel *site : std::as_const(m_myVorlets) + std::as_const(m_myArchivedVorlets)) {
        if (const std::optional<Render::BuildProblems::Record> problems = BuildProblemRecord::load(*site)) {
            QSet<QUuid> articles;
            for (const Model::MyArticleModel *article : site->articles().value_or(QList<Model::MyArticleModel *>()))
                articles.insert(article->id());
            if (Render::BuildProblems::shared().restore(site->id(), *problems, articles))
                rebuildCutOff(site);
        }
        if (const std::optional<QString> reason = PublishProblem::load(*site)) {
            m_publishFailures.insert(site->id(), *reason);
            restored = true;
        }
        // A publish the end of the last run cut off goes out again once the node is online; the
        // row says it waits meanwhile.
        if (PublishProblem::wasUnderway(*site)) {
            qCInfo(lcVorletStore).noquote() << u"Publishing "_s + site->name()
                                                   + u" again: its last publish was cut off when the application ended"_s;
            setWaitingForNode(site, true);
            if (m_node && m_node->online())
                QTimer::singleShot(0, this, [this] { publishWaitingSites(); });
        }
    }
    if (restored)
        Q_EMIT publishFailureChanged();
}

void VorletStore::followNode(Ipfs::IPFSState &node)
{
    if (m_node)
        disconnect(m_node, nullptr, this, nullptr);
    m_node = &node;
    // A launch ends with the node online; a node found online by the probe serves as well. Each
    // site stops waiting as its publish starts, so the two never publish one change twice.
    connect(&node, &Ipfs::IPFSState::daemonLaunched, this, [this] { publishWaitingSites(); });
    connect(&node, &Ipfs::IPFSState::onlineChanged, this, [this] {
        if (m_node && m_node->online())
            publishWaitingSites();
    });
}

Ipfs::IPFSState *VorletStore::node() const
{
    return m_node;
}

bool VorletStore::nodeOffline() const
{
    return m_node && !m_node->online();
}

bool VorletStore::isWaitingForNode(const Model::MyVorletModel &site) const
{
    return m_waitingForNode.contains(site.id());
}

void VorletStore::setWaitingForNode(Model::MyVorletModel *site, bool waiting)
{
    bool changed = false;
    if (waiting) {
        changed = !m_waitingForNode.contains(site->id());
        m_waitingForNode.insert(site->id(), site);
    } else {
        changed = m_waitingForNode.remove(site->id()) > 0;
    }
    if (changed)
        Q_EMIT waitingForNodeChanged();
}

QCoro::Task<> VorletStore::publishWaitingSites()
{
    QPointer<VorletStore> self(this);
    // Sites deleted while they waited are left out.
    const QList<QPointer<Model::MyVorletModel>> waiting = m_waitingForNode.values();
    for (const QPointer<Model::MyVorletModel> &site : waiting) {
        if (!self)
            co_return;
        if (site && isWaitingForNode(*site)) {
            QCoro::Task<Result<>> publishing = publishOrWait(site);
            (void)co_await std::move(publishing); // a failure stays on the site's row
        }
    }
    if (!self)
        co_return;
    for (auto it = m_waitingForNode.begin(); it != m_waitingForNode.end();)
        it = it->isNull() ? m_waitingForNode.erase(it) : std::next(it);
}

VorletStore::~VorletStore() = default;

void VorletStore::writeSettingDefaults()
{
    QSettings settings;
    if (!settings.contains(publicGatewayIndexKey))
        settings.setValue(publicGatewayIndexKey, 0);
    if (!settings.contains(ethereumChainIdKey))
        settings.setValue(ethereumChainIdKey, 1);
}

QCoro::Task<> VorletStore::startUp()
{
    QPointer<VorletStore> self(this);
    auto loading = load();
    const Result<> result = co_await std::move(loading);
    if (!self)
        co_return;
    if (result) {
        restoreSelection();
    } else {
        // Without its library the store still works: empty lists, the reason in the alert, and
        // the jobs running, so a library chosen later in the settings is served at once.
        const QString message = loadFailurePrefix + result.error().message;
        qCWarning(lcVorletStore).noquote() << message << result.error().detail;
        showAlert(tr("Library Not Available"), message);
    }
    startTimers();
    m_isLoaded = true;
    Q_EMIT loaded();
}

void VorletStore::showAlert(const QString &title, const QString &message, AlertStyle style)
{
    setAlertStyle(style);
    setAlertTitle(title);
    setAlertMessage(message);
    setIsShowingAlert(true);
}

// --- site lists ----------------------------------------------------------------------------

void VorletStore::setMyVorlets(const QList<Model::MyVorletModel *> &sites)
{
    changeMyVorlets([&](QList<Model::MyVorletModel *> &list) { list = sites; });
}

void VorletStore::changeMyVorlets(const std::function<void(QList<Model::MyVorletModel *> &)> &change)
{
    change(m_myVorlets);
    for (Model::MyVorletModel *site : std::as_const(m_myVorlets)) {
        if (site->parent() != this)
            site->setParent(this);
    }
    myVorletsDidChange();
    Q_EMIT myVorletsChanged();
}

void VorletStore::setFollowingVorlets(const QList<FollowedVorlet *> &sites)
{
    changeFollowingVorlets([&](QList<FollowedVorlet *> &list) { list = sites; });
}

void VorletStore::changeFollowingVorlets(const std::function<void(QList<FollowedVorlet *> &)> &change)
{
    change(m_followingVorlets);
    for (FollowedVorlet *site : std::as_const(m_followingVorlets)) {
        if (site->parent() != this)
            site->setParent(this);
    }
    followingVorletsDidChange();
    Q_EMIT followingVorletsChanged();
}

template<typename Site>
static QList<QPointer<Site>> guarded(const QList<Site *> &sites)
{
    QList<QPointer<Site>> pointers;
    pointers.reserve(sites.size());
    for (Site *site : sites)
        pointers.append(site);
    return pointers;
}

template<typename Site>
static QList<Site *> alive(const QList<QPointer<Site>> &sites)
{
    QList<Site *> list;
    for (const QPointer<Site> &site : sites) {
        if (site)
            list.append(site.data());
    }
    return list;
}

void VorletStore::myVorletsDidChange()
{
    for (Model::MyVorletModel *site : std::as_const(m_myVorlets))
        connect(site, &Model::MyVorletModel::changed, this, &VorletStore::scheduleRefresh, Qt::UniqueConnection);
    // The link model, the local API and the key manager hear of the new list one turn later.
    QMetaObject::invokeMethod(
        this,
        [this, sites = guarded(m_myVorlets)] {
            const QList<Model::MyVorletModel *> list = alive(sites);
            if (m_services.linkModelMyVorlets)
                m_services.linkModelMyVorlets(list);
            if (m_services.apiUpdateMyVorlets)
                m_services.apiUpdateMyVorlets(list);
            Model::NotificationCenter::instance().post(Model::NotificationName::keyManagerReloadUI);
        },
        Qt::QueuedConnection);
}

void VorletStore::followingVorletsDidChange()
{
    for (FollowedVorlet *site : std::as_const(m_followingVorlets))
        connect(site, &FollowedVorlet::changed, this, &VorletStore::scheduleRefresh, Qt::UniqueConnection);
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_services.linkModelFollowingVorlets)
                m_services.linkModelFollowingVorlets(m_followingVorlets);
        },
        Qt::QueuedConnection);
}

int VorletStore::busySiteCount() const
{
    int busy = 0;
    for (const Model::MyVorletModel *site : m_myVorlets + m_myArchivedVorlets)
        busy += site->isPublishing() || site->isRebuilding();
    return busy;
}

// --- flags and texts -----------------------------------------------------------------------

template<typename T, typename Signal>
void VorletStore::assign(T &member, const T &value, Signal changed)
{
    if (member == value)
        return;
    member = value;
    Q_EMIT(this->*changed)();
}

#define VORLET_STORE_SETTER(Type, setter, member, signal) \
    void VorletStore::setter(Type value) { assign(member, value, &VorletStore::signal); }

VORLET_STORE_SETTER(const QString &, setNavigationTitle, m_navigationTitle, navigationTitleChanged)
VORLET_STORE_SETTER(const QString &, setNavigationSubtitle, m_navigationSubtitle, navigationSubtitleChanged)
VORLET_STORE_SETTER(bool, setIsCreatingVorlet, m_isCreatingVorlet, isCreatingVorletChanged)
VORLET_STORE_SETTER(bool, setIsEditingVorlet, m_isEditingVorlet, isEditingVorletChanged)
VORLET_STORE_SETTER(bool, setIsConfiguringMint, m_isConfiguringMint, isConfiguringMintChanged)
VORLET_STORE_SETTER(bool, setIsConfiguringAggregation, m_isConfiguringAggregation, isConfiguringAggregationChanged)
VORLET_STORE_SETTER(bool, setIsShowingMyArticleSettings, m_isShowingMyArticleSettings, isShowingMyArticleSettingsChanged)
VORLET_STORE_SETTER(bool, setIsEditingVorletCustomCode, m_isEditingVorletCustomCode, isEditingVorletCustomCodeChanged)
VORLET_STORE_SETTER(bool, setIsShowingVorletIPNS, m_isShowingVorletIPNS, isShowingVorletIPNSChanged)
VORLET_STORE_SETTER(bool, setIsFollowingVorlet, m_isFollowingVorlet, isFollowingVorletChanged)
VORLET_STORE_SETTER(const QString &, setFollowingVorletLink, m_followingVorletLink, followingVorletLinkChanged)
VORLET_STORE_SETTER(bool, setIsShowingVorletInfo, m_isShowingVorletInfo, isShowingVorletInfoChanged)
VORLET_STORE_SETTER(bool, setIsMigrating, m_isMigrating, isMigratingChanged)
VORLET_STORE_SETTER(bool, setIsRebuilding, m_isRebuilding, isRebuildingChanged)
VORLET_STORE_SETTER(int, setRebuildTasks, m_rebuildTasks, rebuildTasksChanged)
VORLET_STORE_SETTER(bool, setIsQuickSharing, m_isQuickSharing, isQuickSharingChanged)
VORLET_STORE_SETTER(bool, setIsAggregating, m_isAggregating, isAggregatingChanged)
VORLET_STORE_SETTER(const QString &, setCurrentTaskMessage, m_currentTaskMessage, currentTaskMessageChanged)
VORLET_STORE_SETTER(TaskProgressIndicatorType, setCurrentTaskProgressIndicator, m_currentTaskProgressIndicator,
                    currentTaskProgressIndicatorChanged)
VORLET_STORE_SETTER(bool, setIsShowingWalletConnectV1QRCode, m_isShowingWalletConnectV1QRCode,
                    isShowingWalletConnectV1QRCodeChanged)
VORLET_STORE_SETTER(const QString &, setWalletAddress, m_walletAddress, walletAddressChanged)
VORLET_STORE_SETTER(bool, setWalletConnectV2Ready, m_walletConnectV2Ready, walletConnectV2ReadyChanged)
VORLET_STORE_SETTER(bool, setIsShowingWalletConnectV2QRCode, m_isShowingWalletConnectV2QRCode,
                    isShowingWalletConnectV2QRCodeChanged)
VORLET_STORE_SETTER(bool, setIsShowingVorletPicker, m_isShowingVorletPicker, isShowingVorletPickerChanged)
VORLET_STORE_SETTER(bool, setIsShowingAlert, m_isShowingAlert, isShowingAlertChanged)
VORLET_STORE_SETTER(const QString &, setAlertTitle, m_alertTitle, alertTitleChanged)
VORLET_STORE_SETTER(const QString &, setAlertMessage, m_alertMessage, alertMessageChanged)
VORLET_STORE_SETTER(AlertStyle, setAlertStyle, m_alertStyle, alertStyleChanged)

#undef VORLET_STORE_SETTER

} // namespace Vorlet::Store
