#pragma once

#include "folderdashboardstate.h"
#include "folderkeyexport.h"
#include "folderpublisher.h"
#include "folderremovalqueue.h"
#include "publishedfolderhooks.h"
#include "publishedfolderlist.h"
#include "publishedfolderwatch.h"
#include "vorletpublishedfolder.h"

#include <platform/result.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace Vorlet::Ipfs {
class IPFSDaemon;
class IPFSState;
} // namespace Vorlet::Ipfs

namespace Vorlet::Folders {

class VorletPublishedServiceMonitor;

// The published folders: their list (newest first) and files, the dashboard's selection and
// browsing state, the folders being published, the monitors, and publishing and unpublishing
// through the local node. Lives on the GUI thread. The work is done by its parts, one for each
// concern (the list and its files, the watch over the folders, the dashboard's state,
// publishing, the removal queue, key export); the store ties them together.
class VorletPublishedServiceStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletPublishedServiceStore)
public:
    static constexpr auto autoPublishKey = PublishedFolderWatch::autoPublishKey;
    static constexpr auto selectedFolderIDKey = FolderDashboardState::selectedFolderIDKey;
    static constexpr auto removalListKey = FolderRemovalQueue::removalListKey;
    static constexpr auto bookmarkPrefix = PublishedFolderList::bookmarkPrefix;
    static constexpr auto pendingPrefix = PublishedFolderWatch::pendingPrefix;
    // The folders whose publish is under way, kept until it ends: those still named at the next
    // start were cut off by a quit or a kill.
    static constexpr auto publishingListKey = FolderPublisher::publishingListKey;

    // What the store asks of the desktop; the dashboard puts the real ones in place.
    using Hooks = PublishedFolderHooks;

    // The application's store over the shared node; made, loaded and tied to the node's
    // launches on first use.
    static VorletPublishedServiceStore &shared();
    // The application's store when it has been made, else nothing (asking makes no node start).
    static VorletPublishedServiceStore *sharedIfMade();

    // A store over `libraryRoot` (empty: the library root of the settings, read at each use).
    VorletPublishedServiceStore(Ipfs::IPFSDaemon &daemon, Ipfs::IPFSState &state, QString libraryRoot = {},
                                QObject *parent = nullptr);
    ~VorletPublishedServiceStore() override;

    Hooks &hooks() { return m_hooks; }
    PublishedFolderFiles files() const { return m_list.files(); }

    // --- state -------------------------------------------------------------------------------
    bool autoPublish() const { return m_watch.autoPublish(); }
    void setAutoPublish(bool on);
    std::optional<QUuid> selectedFolderID() const { return m_dashboard.selectedFolderID(); }
    // Another folder than the current one: remembered, toolbar refreshed, preview and titles.
    void setSelectedFolderID(const std::optional<QUuid> &id) { m_dashboard.setSelectedFolderID(id); }
    std::optional<VorletPublishedFolder> selectedFolder() const { return m_dashboard.selectedFolder(); }
    std::optional<VorletPublishedFolder> folder(const QUuid &id) const { return m_list.folder(id); }
    const QList<VorletPublishedFolder> &publishedFolders() const { return m_list.folders(); }
    const QList<QUuid> &publishingFolders() const { return m_publisher.publishingFolders(); }
    bool isPublishing(const QUuid &id) const { return m_publisher.isPublishing(id); }
    const std::vector<std::unique_ptr<VorletPublishedServiceMonitor>> &monitors() const { return m_watch.monitors(); }
    bool selectedFolderCanGoBackward() const { return m_dashboard.canGoBackward(); }
    bool selectedFolderCanGoForward() const { return m_dashboard.canGoForward(); }
    std::optional<QUrl> selectedFolderBackwardURL() const { return m_dashboard.backwardURL(); }
    std::optional<QUrl> selectedFolderForwardURL() const { return m_dashboard.forwardURL(); }
    // Every 10 s while it has subscribers; the dashboard preview refreshes the titles with it.
    QTimer &timer() { return m_watch.timer(); }
    // The timer starts with its first subscriber and stops when the last one leaves. While it
    // runs, each tick (and the first subscription) looks at the published folders again; with
    // nobody watching, only what the folders' monitors see marks a folder changed.
    void subscribeTimer() { m_watch.subscribeTimer(); }
    void unsubscribeTimer() { m_watch.unsubscribeTimer(); }
    int timerSubscribers() const { return m_watch.timerSubscribers(); }
    std::optional<QString> lastPublishedCID(const QUuid &id) const { return m_list.lastPublishedCID(id); }

    // --- the list ------------------------------------------------------------------------------
    // Replaces the list from "history.json" in the background (after every node launch).
    void loadPublishedFolders();
    [[nodiscard]] QCoro::Task<Result<>> reloadPublishedFolders();
    // "history.json" with the folders that still have their key. Folders never published are
    // kept; when the node's key list cannot be had, every folder is kept.
    [[nodiscard]] QCoro::Task<Result<QList<VorletPublishedFolder>>> loadHistoryFolders()
    {
        return m_list.loadHistoryFolders();
    }
    // Sorts (newest first), assigns and saves.
    void updatePublishedFolders(QList<VorletPublishedFolder> folders) { m_list.update(std::move(folders)); }
    void restartMonitors() { m_watch.restartMonitors(); }
    void handleContentChange(const QUuid &folderID) { m_watch.handleContentChange(folderID); }
    // Whether a published folder changed after its last publish, as last looked at: a change
    // its monitor saw, or (watched or not) a newer time on anything in its tree.
    bool changedSincePublish(const QUuid &id) const { return m_watch.changedSincePublish(id); }
    // Looks at every published folder again, on a worker; `changedFoldersChanged` follows.
    void refreshChangedFolders() { m_watch.refreshChangedFolders(); }
    // What the timer's ticks, the monitors' events and a new folder list ask for: a new look at
    // the folders while someone watches; otherwise the folders marked are those a monitor saw
    // change after their publish.
    void refreshChangedFoldersWhenWatched() { m_watch.refreshChangedFoldersWhenWatched(); }

    // --- bookmarks ---------------------------------------------------------------------------
    [[nodiscard]] Result<> saveBookmark(const VorletPublishedFolder &folder) { return m_list.saveBookmark(folder); }
    // Where the folder's bookmark leads (a stale one is renewed).
    [[nodiscard]] Result<QString> resolveFolderURL(const VorletPublishedFolder &folder)
    {
        return m_list.resolveFolderURL(folder);
    }
    [[nodiscard]] static Result<QString> resolveBookmark(const QUuid &folderID, bool renew, const QUrl &url)
    {
        return PublishedFolderList::resolveBookmark(folderID, renew, url);
    }

    // --- publishing ----------------------------------------------------------------------------
    void markPublishing(const QUuid &id) { m_publisher.markPublishing(id); }
    void markPublished(const QUuid &id) { m_publisher.markPublished(id); }
    // Publishes again, with the user's feedback, the folders whose publish a quit or a kill cut
    // off in an earlier run of the application (once the node is online and the list loaded).
    void resumeCutOffPublishes() { m_publisher.resumeCutOffPublishes(); }
    // Adds the folder to the node and publishes it under its key; without `forced` an unchanged
    // folder is refused. A version is recorded only once the name is published.
    [[nodiscard]] QCoro::Task<Result<>> publish(VorletPublishedFolder folder, bool forced)
    {
        return m_publisher.publish(std::move(folder), forced);
    }
    // The dashboard's publish: forced, then the "Folder Published" notice or an alert.
    QCoro::Task<> publishFolder(VorletPublishedFolder folder) { return m_publisher.publishFolder(std::move(folder)); }
    // Points the key at an empty folder, unpins its versions (those nothing else keeps) and
    // deletes the key; the key stays queued until it is gone.
    [[nodiscard]] QCoro::Task<Result<>> unpublish(QString keyName) { return m_removals.unpublish(std::move(keyName)); }
    void processPendingRemovals() { m_removals.processPendingRemovals(); }
    [[nodiscard]] QCoro::Task<> processPendingRemovalsNow() { return m_removals.processPendingRemovalsNow(); }
    QStringList removalQueue() const { return m_removals.removalQueue(); }
    // Stops what belongs to the folder and unpublishes it when it was published; the caller
    // then takes it out of the list.
    void removeFolder(const VorletPublishedFolder &folder);

    // --- the dashboard -------------------------------------------------------------------------
    void loadPreview() { m_dashboard.loadPreview(); }
    void updateWindowTitles() { m_dashboard.updateWindowTitles(); }
    void updateToolbarState(const QUrl &current, bool canGoForward, const std::optional<QUrl> &forward,
                            bool canGoBackward, const std::optional<QUrl> &backward)
    {
        m_dashboard.updateToolbarState(current, canGoForward, forward, canGoBackward, backward);
    }
    // Asks for a folder and adds it: not twice, and never the library or the node's repository
    // (or a folder holding either), whose keys publishing would give away.
    void addFolder();
    [[nodiscard]] Result<VorletPublishedFolder> addFolderAt(const QString &path) { return m_list.addFolderAt(path); }
    // The real path of `path` (links resolved) when it may be published: not "/", and neither
    // inside nor around the library or the node's repository. Asked at every add and publish.
    [[nodiscard]] Result<QString> publishablePath(const QString &path) const { return m_list.publishablePath(path); }
    void revealFolder(const VorletPublishedFolder &folder);
    // The folder's key to "<folder name>.key" in a folder the user chooses (owner-only, never
    // over an existing file).
    QCoro::Task<> exportFolderKey(VorletPublishedFolder folder)
    {
        return m_keyExport.exportFolderKey(std::move(folder));
    }
    [[nodiscard]] QCoro::Task<Result<QString>> exportFolderKeyTo(VorletPublishedFolder folder, QString directory)
    {
        return m_keyExport.exportFolderKeyTo(std::move(folder), std::move(directory));
    }
    // The public and local gateway addresses of a published folder.
    std::optional<QUrl> publicGatewayURL(const VorletPublishedFolder &folder) const
    {
        return m_dashboard.publicGatewayURL(folder);
    }
    std::optional<QUrl> localGatewayURL(const VorletPublishedFolder &folder) const
    {
        return m_dashboard.localGatewayURL(folder);
    }
    bool isOnline() const;
    // The local node the store publishes through.
    Ipfs::IPFSState &nodeState() const { return m_state; }
    quint16 gatewayPort() const;

Q_SIGNALS:
    void publishedFoldersChanged();
    void publishingFoldersChanged();
    void selectedFolderIDChanged();
    void autoPublishChanged();
    void browsingStateChanged();
    void changedFoldersChanged();

private:
    Ipfs::IPFSState &m_state;
    Hooks m_hooks;
    PublishedFolderList m_list;
    PublishedFolderWatch m_watch;
    FolderDashboardState m_dashboard;
    FolderPublisher m_publisher;
    FolderRemovalQueue m_removals;
    FolderKeyExport m_keyExport;
};

} // namespace Vorlet::Folders
