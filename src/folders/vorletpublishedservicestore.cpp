/*
 * Builds the published-folder store from its parts, passes their signals on as its own, and holds
 * the steps that need several parts at once. A load runs as a coroutine: it fetches the folders,
 * assigns them to the list, then resumes cut-off publishes and restores the selection, in that
 * order. Whenever the list signals a change, the monitors restart and the watch is asked for a new
 * look. Adding, removing and revealing go through the same list and report to the user through the
 * hooks, which the parts for publishing, removal and key export share.
 */
#include "vorletpublishedservicestore.h"

#include "dashboardnotifications.h"
#include "folderbookmark.h"
#include "storesupport.h"
#include "tr.h"

#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>
#include <platform/desktopnotifier.h>

#include <QPointer>
#include <QTimer>

namespace Vorlet::Folders {

using namespace Qt::StringLiterals;
using StoreSupport::describe;
namespace Notification = DashboardNotification;

// Stays null until shared() has built the store and started its first load, so sharedIfMade() can
// answer without constructing anything.
static VorletPublishedServiceStore *madeStore = nullptr;

VorletPublishedServiceStore *VorletPublishedServiceStore::sharedIfMade()
{
    return madeStore;
}

VorletPublishedServiceStore &VorletPublishedServiceStore::shared()
{
    // The initialiser of a function-local static runs once, on the first call; later calls only
    // return the pointer.
    static VorletPublishedServiceStore *const store = [] {
        auto *created = new VorletPublishedServiceStore(Ipfs::IPFSDaemon::shared(), Ipfs::IPFSState::shared());
        // The default desktop notice; the dashboard adds the windowed hooks.
        created->m_hooks.notify = [](QString identifier, QString title, QString subtitle) -> QCoro::Task<bool> {
            // The lambda captures nothing and takes its strings by value, so the suspended
            // coroutine depends neither on the closure nor on the caller's strings.
            QCoro::Task<bool> posted = DesktopNotifier::shared().post(DesktopNotification{identifier, title, subtitle, {}, {}});
            co_return co_await std::move(posted);
        };
        // Every later launch loads the list again. This matters because a load that cannot get the
        // node's key list keeps every folder, even one whose key is gone.
        connect(&Ipfs::IPFSState::shared(), &Ipfs::IPFSState::daemonLaunched, created,
                &VorletPublishedServiceStore::loadPublishedFolders);
        created->loadPublishedFolders();
        madeStore = created;
        return created;
    }();
    return *store;
}

// Members are built in the order the header declares them, whatever the order written here.
// m_hooks and m_list must stay declared above the parts that take them, or those parts would be
// handed objects not yet constructed.
VorletPublishedServiceStore::VorletPublishedServiceStore(Ipfs::IPFSDaemon &daemon, Ipfs::IPFSState &state,
                                                         QString libraryRoot, QObject *parent)
    : QObject(parent)
    , m_state(state)
    , m_list(daemon, std::move(libraryRoot))
    , m_watch(m_list.folders())
    , m_dashboard(m_list, m_watch, state)
    , m_publisher(daemon, state, m_list, m_dashboard, m_hooks)
    , m_removals(daemon, m_list, m_hooks)
    , m_keyExport(daemon, m_hooks)
{
    // A new list: its monitors, and a new look at what changed since each publish.
    connect(&m_list, &PublishedFolderList::changed, this, [this] {
        Q_EMIT publishedFoldersChanged();
        restartMonitors();
        refreshChangedFoldersWhenWatched();
    });
    connect(&m_watch, &PublishedFolderWatch::changedFoldersChanged, this,
            &VorletPublishedServiceStore::changedFoldersChanged);
    connect(&m_watch, &PublishedFolderWatch::changedFoldersScanned, this, [this] {
        if (m_dashboard.selectedFolderID())
            updateWindowTitles();
    });
    connect(&m_dashboard, &FolderDashboardState::selectedFolderIDChanged, this,
            &VorletPublishedServiceStore::selectedFolderIDChanged);
    connect(&m_dashboard, &FolderDashboardState::browsingStateChanged, this,
            &VorletPublishedServiceStore::browsingStateChanged);
    connect(&m_publisher, &FolderPublisher::publishingFoldersChanged, this,
            &VorletPublishedServiceStore::publishingFoldersChanged);
}

VorletPublishedServiceStore::~VorletPublishedServiceStore() = default;

bool VorletPublishedServiceStore::isOnline() const
{
    return m_state.online();
}

quint16 VorletPublishedServiceStore::gatewayPort() const
{
    return m_state.gatewayPort();
}

// --- state -----------------------------------------------------------------------------------

void VorletPublishedServiceStore::setAutoPublish(bool on)
{
    // A false return ends the call, so neither the signal nor the monitor restart follows.
    if (!m_watch.setAutoPublish(on))
        return;
    Q_EMIT autoPublishChanged();
    restartMonitors();
}

// --- the list ----------------------------------------------------------------------------------

void VorletPublishedServiceStore::loadPublishedFolders()
{
    // The result can be dropped because the coroutine logs a failed load itself.
    QCoro::connect(reloadPublishedFolders(), this, [](const Result<> &) {});
}

QCoro::Task<Result<>> VorletPublishedServiceStore::reloadPublishedFolders()
{
    // The store may be destroyed while the load is suspended. The guarded pointer is null then,
    // and the coroutine must leave before it touches a member.
    QPointer<VorletPublishedServiceStore> self(this);
    QCoro::Task<Result<QList<VorletPublishedFolder>>> loading = loadHistoryFolders();
    Result<QList<VorletPublishedFolder>> loaded = co_await std::move(loading);
    if (!self)
        co_return fail(ErrorCode::Cancelled, QString());
    if (!loaded) {
        qInfo().noquote() << u"failed to load published folders: "_s + describe(loaded.error());
        co_return fail(loaded.error());
    }
    // A failed load has already returned, so the list and selection stay as they were. The steps
    // below work on the new list and must follow the assignment.
    m_list.assign(std::move(*loaded));
    resumeCutOffPublishes();
    m_dashboard.restoreSelectedFolderID();
    StoreSupport::post(Notification::webViewGoHome);
    co_return Result<>();
}

void VorletPublishedServiceStore::removeFolder(const VorletPublishedFolder &folder)
{
    // With nothing selected the optional is empty and equals no ID, so only removing the selected
    // folder clears the selection.
    if (m_dashboard.selectedFolderID() == folder.id)
        setSelectedFolderID(std::nullopt);
    m_list.removeBookmark(folder);
    m_watch.removeMonitor(folder.id);
    if (!folder.isPublished())
        return;
    // Unpublishing ends after this function has returned, when the caller's reference may be gone,
    // so the callback keeps its own copy for the log message.
    const VorletPublishedFolder removed = folder;
    QCoro::connect(unpublish(folder.keyName()), this, [removed](const Result<> &done) {
        if (!done)
            qInfo().noquote() << u"failed to unpublish folder: "_s + describe(removed) + u", error: "_s
                    + describe(done.error());
    });
}

// --- the dashboard -----------------------------------------------------------------------------

void VorletPublishedServiceStore::addFolder()
{
    if (!m_hooks.chooseFolder)
        return;
    const QString chosen = m_hooks.chooseFolder(Tr::tr("Choose Folder to Publish"));
    if (chosen.isEmpty())
        return;
    const Result<VorletPublishedFolder> added = addFolderAt(chosen);
    if (!added) {
        qInfo().noquote() << u"failed to add folder: "_s + describe(added.error());
        m_hooks.showAlert(Tr::tr("Failed to Add Folder"), added.error().message);
        return;
    }
    const QUuid id = added->id;
    // A zero timer runs the selection only after control is back in the event loop. The ID is
    // copied because the added folder is a local, and using the store as context drops the call if
    // the store is destroyed first.
    QTimer::singleShot(0, this, [this, id] {
        setSelectedFolderID(id);
        if (m_hooks.showDashboard)
            m_hooks.showDashboard();
    });
}

void VorletPublishedServiceStore::revealFolder(const VorletPublishedFolder &folder)
{
    Result<QString> path = resolveFolderURL(folder);
    if (path) {
        // A refused access replaces the resolved path with its error, so the branch below handles
        // both kinds of failure and a path that remains is one whose access was granted.
        if (Result<> access = FolderBookmark::startAccess(*path); !access)
            path = fail(access.error());
    }
    if (!path) {
        qInfo().noquote() << u"failed to request access to folder: "_s + describe(folder) + u", error: "_s
                + describe(path.error());
        m_hooks.showAlert(Tr::tr("Failed to Access to Folder"), path.error().message);
        return;
    }
    if (m_hooks.openUrl)
        m_hooks.openUrl(QUrl::fromLocalFile(*path));
}

} // namespace Vorlet::Folders
