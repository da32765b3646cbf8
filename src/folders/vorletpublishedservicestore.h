#pragma once

#include "vorletpublishedfolder.h"

#include <platform/result.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Vorlet::Ipfs {
class IPFSDaemon;
class IPFSState;
} // namespace Vorlet::Ipfs

namespace Vorlet::Folders {

class PublishedFolderFiles;
class VorletPublishedServiceMonitor;

// The published folders: their list (newest first) and files, the dashboard's selection and
// browsing state, the folders being published, the monitors, and publishing and unpublishing
// through the local node. Lives on the GUI thread.
class VorletPublishedServiceStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletPublishedServiceStore)
public:
    static constexpr auto autoPublishKey = "VorletPublishedFolderAutoPublish";
    static constexpr auto selectedFolderIDKey = "PublishedFoldersDashboardSelectedFolderID";
    static constexpr auto removalListKey = "VorletPublishedFolderRemovalList";
    static constexpr auto bookmarkPrefix = "VorletPublishedFolder-";
    static constexpr auto pendingPrefix = "VorletPublishedFolderPendingFolder-";
    // The folders whose publish is under way, kept until it ends: those still named at the next
    // start were cut off by a quit or a kill.
    static constexpr auto publishingListKey = "VorletPublishedFolderPublishingList";

    // What the store asks of the desktop; the dashboard puts the real ones in place. Unset
    // entries do nothing (an alert is then only logged).
    struct Hooks
    {
        std::function<void(const QString &title, const QString &text)> alert;
        // An alert with a button for a way out beside "Cancel"; true when that was chosen.
        std::function<bool(const QString &title, const QString &text, const QString &action)> offer;
        // A folder the user chose with that message, or nothing.
        std::function<QString(const QString &message)> chooseFolder;
        std::function<void(const QUrl &url)> openUrl;
        // The desktop notice; false when it could not be given.
        std::function<QCoro::Task<bool>(QString identifier, QString title, QString subtitle)> notify;
        // Content identifiers other parts keep pinned (the own sites' last published ones).
        std::function<QSet<QString>()> otherPinnedCIDs;
        // Brings the dashboard window up (after a folder was added).
        std::function<void()> showDashboard;
    };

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
    PublishedFolderFiles files() const;

    // --- state -------------------------------------------------------------------------------
    bool autoPublish() const { return m_autoPublish; }
    void setAutoPublish(bool on);
    std::optional<QUuid> selectedFolderID() const { return m_selectedFolderID; }
    // Another folder than the current one: remembered, toolbar refreshed, preview and titles.
    void setSelectedFolderID(const std::optional<QUuid> &id);
    std::optional<VorletPublishedFolder> selectedFolder() const;
    std::optional<VorletPublishedFolder> folder(const QUuid &id) const;
    const QList<VorletPublishedFolder> &publishedFolders() const { return m_publishedFolders; }
    const QList<QUuid> &publishingFolders() const { return m_publishingFolders; }
    bool isPublishing(const QUuid &id) const { return m_publishingFolders.contains(id); }
    const std::vector<std::unique_ptr<VorletPublishedServiceMonitor>> &monitors() const { return m_monitors; }
    bool selectedFolderCanGoBackward() const { return m_canGoBackward; }
    bool selectedFolderCanGoForward() const { return m_canGoForward; }
    std::optional<QUrl> selectedFolderBackwardURL() const { return m_backwardURL; }
    std::optional<QUrl> selectedFolderForwardURL() const { return m_forwardURL; }
    // Every 10 s while it has subscribers; the dashboard preview refreshes the titles with it.
    QTimer &timer() { return m_timer; }
    // The timer starts with its first subscriber and stops when the last one leaves. While it
    // runs, each tick (and the first subscription) looks at the published folders again; with
    // nobody watching, only what the folders' monitors see marks a folder changed.
    void subscribeTimer();
    void unsubscribeTimer();
    int timerSubscribers() const { return m_timerSubscribers; }
    std::optional<QString> lastPublishedCID(const QUuid &id) const;

    // --- the list ------------------------------------------------------------------------------
    // Replaces the list from "history.json" in the background (after every node launch).
    void loadPublishedFolders();
    [[nodiscard]] QCoro::Task<Result<>> reloadPublishedFolders();
    // "history.json" with the folders that still have their key. Folders never published are
    // kept; when the node's key list cannot be had, every folder is kept.
    [[nodiscard]] QCoro::Task<Result<QList<VorletPublishedFolder>>> loadHistoryFolders();
    // Sorts (newest first), assigns and saves.
    void updatePublishedFolders(QList<VorletPublishedFolder> folders);
    void restartMonitors();
    void handleContentChange(const QUuid &folderID);
    // Whether a published folder changed after its last publish, as last looked at: a change
    // its monitor saw, or (watched or not) a newer time on anything in its tree.
    bool changedSincePublish(const QUuid &id) const { return m_changedFolders.contains(id); }
    // Looks at every published folder again, on a worker; `changedFoldersChanged` follows.
    void refreshChangedFolders();
    // What the timer's ticks, the monitors' events and a new folder list ask for: a new look at
    // the folders while someone watches; otherwise the folders marked are those a monitor saw
    // change after their publish.
    void refreshChangedFoldersWhenWatched();

    // --- bookmarks ---------------------------------------------------------------------------
    [[nodiscard]] Result<> saveBookmark(const VorletPublishedFolder &folder);
    // Where the folder's bookmark leads (a stale one is renewed).
    [[nodiscard]] Result<QString> resolveFolderURL(const VorletPublishedFolder &folder);
    [[nodiscard]] static Result<QString> resolveBookmark(const QUuid &folderID, bool renew, const QUrl &url);

    // --- publishing ----------------------------------------------------------------------------
    void markPublishing(const QUuid &id);
    void markPublished(const QUuid &id);
    // Publishes again, with the user's feedback, the folders whose publish a quit or a kill cut
    // off in an earlier run of the application (once the node is online and the list loaded).
    void resumeCutOffPublishes();
    // Adds the folder to the node and publishes it under its key; without `forced` an unchanged
    // folder is refused. A version is recorded only once the name is published.
    [[nodiscard]] QCoro::Task<Result<>> publish(VorletPublishedFolder folder, bool forced);
    // The dashboard's publish: forced, then the "Folder Published" notice or an alert.
    QCoro::Task<> publishFolder(VorletPublishedFolder folder);
    // Points the key at an empty folder, unpins its versions (those nothing else keeps) and
    // deletes the key; the key stays queued until it is gone.
    [[nodiscard]] QCoro::Task<Result<>> unpublish(QString keyName);
    void processPendingRemovals();
    [[nodiscard]] QCoro::Task<> processPendingRemovalsNow();
    QStringList removalQueue() const;
    // Stops what belongs to the folder and unpublishes it when it was published; the caller
    // then takes it out of the list.
    void removeFolder(const VorletPublishedFolder &folder);

    // --- the dashboard -------------------------------------------------------------------------
    void loadPreview();
    void updateWindowTitles();
    void updateToolbarState(const QUrl &current, bool canGoForward, const std::optional<QUrl> &forward,
                            bool canGoBackward, const std::optional<QUrl> &backward);
    // Asks for a folder and adds it: not twice, and never the library or the node's repository
    // (or a folder holding either), whose keys publishing would give away.
    void addFolder();
    [[nodiscard]] Result<VorletPublishedFolder> addFolderAt(const QString &path);
    // The real path of `path` (links resolved) when it may be published: not "/", and neither
    // inside nor around the library or the node's repository. Asked at every add and publish.
    [[nodiscard]] Result<QString> publishablePath(const QString &path) const;
    void revealFolder(const VorletPublishedFolder &folder);
    // The folder's key to "<folder name>.key" in a folder the user chooses (owner-only, never
    // over an existing file).
    QCoro::Task<> exportFolderKey(VorletPublishedFolder folder);
    [[nodiscard]] QCoro::Task<Result<QString>> exportFolderKeyTo(VorletPublishedFolder folder, QString directory);
    // The public and local gateway addresses of a published folder.
    std::optional<QUrl> publicGatewayURL(const VorletPublishedFolder &folder) const;
    std::optional<QUrl> localGatewayURL(const VorletPublishedFolder &folder) const;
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
    QString libraryRoot() const;
    void showAlert(const QString &title, const QString &text) const;
    void setPublishedFolders(QList<VorletPublishedFolder> folders);
    void saveHistory();
    void removeFromQueue(const QString &keyName);
    QSet<QString> cidsKeptByOthers(const QString &keyName) const;

    Ipfs::IPFSDaemon &m_daemon;
    Ipfs::IPFSState &m_state;
    QString m_libraryRoot;
    Hooks m_hooks;
    QTimer m_timer;
    int m_timerSubscribers = 0;
    bool m_autoPublish = false;
    std::optional<QUuid> m_selectedFolderID;
    bool m_selectedFolderIDChanged = false;
    bool m_canGoForward = false;
    bool m_canGoBackward = false;
    std::optional<QUrl> m_backwardURL;
    std::optional<QUrl> m_forwardURL;
    QList<VorletPublishedFolder> m_publishedFolders;
    QList<QUuid> m_publishingFolders;
    std::vector<std::unique_ptr<VorletPublishedServiceMonitor>> m_monitors;
    QSet<QUuid> m_changedFolders;
    bool m_scanning = false;
    bool m_scanAgain = false;
};

} // namespace Vorlet::Folders
