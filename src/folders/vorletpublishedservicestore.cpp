#include "vorletpublishedservicestore.h"

#include "dashboardnotifications.h"
#include "folderbookmark.h"
#include "folderchangescan.h"
#include "publishedfolderfiles.h"
#include "tr.h"
#include "vorletpublishedservicemonitor.h"

#include <ipfs/ipfscommand.h>
#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfspublished.h>
#include <ipfs/ipfsstate.h>
#include <model/helpers.h>
#include <model/ipfsgateway.h>
#include <model/jsoncoder.h>
#include <model/notificationcenter.h>
#include <model/urlutils.h>
#include <platform/desktopnotifier.h>
#include <platform/filename.h>
#include <platform/poolwork.h>
#include <publish/vorletstatusmanager.h>

#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include <unistd.h>

namespace Vorlet::Folders {

using namespace Qt::StringLiterals;
namespace Notification = DashboardNotification;

static void post(const QString &name, const QVariant &object = {})
{
    Model::NotificationCenter::instance().post(name, object);
}

static QString key(const char *prefix, const QString &keyName)
{
    return QString::fromLatin1(prefix) + keyName;
}

static QString describe(const VorletPublishedFolder &folder)
{
    return u"VorletPublishedFolder(id: "_s + folder.keyName() + u", url: "_s + folder.url.toString() + u')';
}

static QString describe(const Error &error)
{
    return error.detail.isEmpty() ? error.message : error.message + u" ("_s + error.detail + u')';
}

static bool isCanonicalKeyName(const QString &name)
{
    return name.size() == 36 && name == name.toUpper() && !QUuid::fromString(name).isNull();
}

static VorletPublishedServiceStore *madeStore = nullptr;

VorletPublishedServiceStore *VorletPublishedServiceStore::sharedIfMade()
{
    return madeStore;
}

VorletPublishedServiceStore &VorletPublishedServiceStore::shared()
{
    static VorletPublishedServiceStore *const store = [] {
        auto *created = new VorletPublishedServiceStore(Ipfs::IPFSDaemon::shared(), Ipfs::IPFSState::shared());
        // The default desktop notice; the dashboard adds the windowed hooks.
        created->m_hooks.notify = [](QString identifier, QString title, QString subtitle) -> QCoro::Task<bool> {
            QCoro::Task<bool> posted = DesktopNotifier::shared().post(DesktopNotification{identifier, title, subtitle, {}, {}});
            co_return co_await std::move(posted);
        };
        connect(&Ipfs::IPFSState::shared(), &Ipfs::IPFSState::daemonLaunched, created,
                &VorletPublishedServiceStore::loadPublishedFolders);
        created->loadPublishedFolders();
        madeStore = created;
        return created;
    }();
    return *store;
}

VorletPublishedServiceStore::VorletPublishedServiceStore(Ipfs::IPFSDaemon &daemon, Ipfs::IPFSState &state,
                                                         QString libraryRoot, QObject *parent)
    : QObject(parent)
    , m_daemon(daemon)
    , m_state(state)
    , m_libraryRoot(std::move(libraryRoot))
    , m_autoPublish(QSettings().value(QString::fromLatin1(autoPublishKey), false).toBool())
{
    m_timer.setInterval(10'000);
    connect(&m_timer, &QTimer::timeout, this, [this] { refreshChangedFoldersWhenWatched(); });
    connect(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted, this,
            [this](const QString &name) {
                if (name == Notification::processUnpublishedFolders)
                    processPendingRemovals();
            });
}

VorletPublishedServiceStore::~VorletPublishedServiceStore() = default;

QString VorletPublishedServiceStore::libraryRoot() const
{
    return m_libraryRoot.isEmpty() ? Model::URLUtils::libraryPath() : m_libraryRoot;
}

PublishedFolderFiles VorletPublishedServiceStore::files() const
{
    return PublishedFolderFiles(libraryRoot());
}

void VorletPublishedServiceStore::showAlert(const QString &title, const QString &text) const
{
    if (m_hooks.alert)
        m_hooks.alert(title, text);
    else
        qWarning("%s: %s", qUtf8Printable(title), qUtf8Printable(text));
}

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
    if (on == m_autoPublish)
        return;
    m_autoPublish = on;
    QSettings().setValue(QString::fromLatin1(autoPublishKey), on);
    Q_EMIT autoPublishChanged();
    restartMonitors();
}

void VorletPublishedServiceStore::setSelectedFolderID(const std::optional<QUuid> &id)
{
    if (!id) {
        if (m_selectedFolderID) {
            m_selectedFolderID.reset();
            Q_EMIT selectedFolderIDChanged();
        }
        return;
    }
    if (id == m_selectedFolderID)
        return;
    m_selectedFolderID = id;
    QSettings().setValue(QString::fromLatin1(selectedFolderIDKey), Model::JSONCoder::encodeUuid(*id));
    Q_EMIT selectedFolderIDChanged();
    post(Notification::refreshToolbar);
    QTimer::singleShot(0, this, [this] {
        loadPreview();
        updateWindowTitles();
    });
}

std::optional<VorletPublishedFolder> VorletPublishedServiceStore::folder(const QUuid &id) const
{
    for (const VorletPublishedFolder &entry : m_publishedFolders) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

std::optional<VorletPublishedFolder> VorletPublishedServiceStore::selectedFolder() const
{
    return m_selectedFolderID ? folder(*m_selectedFolderID) : std::nullopt;
}

std::optional<QString> VorletPublishedServiceStore::lastPublishedCID(const QUuid &id) const
{
    return files().lastPublishedCID(Model::JSONCoder::encodeUuid(id));
}

// --- the list ----------------------------------------------------------------------------------

void VorletPublishedServiceStore::loadPublishedFolders()
{
    QCoro::connect(reloadPublishedFolders(), this, [](const Result<> &) {});
}

QCoro::Task<Result<>> VorletPublishedServiceStore::reloadPublishedFolders()
{
    QPointer<VorletPublishedServiceStore> self(this);
    QCoro::Task<Result<QList<VorletPublishedFolder>>> loading = loadHistoryFolders();
    Result<QList<VorletPublishedFolder>> loaded = co_await std::move(loading);
    if (!self)
        co_return fail(ErrorCode::Cancelled, QString());
    if (!loaded) {
        qInfo().noquote() << u"failed to load published folders: "_s + describe(loaded.error());
        co_return fail(loaded.error());
    }
    setPublishedFolders(std::move(*loaded));
    resumeCutOffPublishes();
    const QVariant stored = QSettings().value(QString::fromLatin1(selectedFolderIDKey));
    if (stored.typeId() == QMetaType::QString) {
        const QUuid id = QUuid::fromString(stored.toString());
        setSelectedFolderID(id.isNull() ? std::nullopt : std::optional<QUuid>(id));
    }
    post(Notification::webViewGoHome);
    co_return Result<>();
}

QCoro::Task<Result<QList<VorletPublishedFolder>>> VorletPublishedServiceStore::loadHistoryFolders()
{
    Result<QList<VorletPublishedFolder>> read = files().loadHistory();
    if (!read || read->isEmpty())
        co_return read;
    // One listing of the node's keys for the whole load.
    QCoro::Task<Result<Ipfs::IPFSCommandResult>> listing = m_daemon.runCommand(Ipfs::IPFSCommand({u"key"_s, u"list"_s}));
    const Result<Ipfs::IPFSCommandResult> listed = co_await std::move(listing);
    if (!listed || listed->status != 0) {
        qInfo().noquote() << u"the node's keys could not be listed, every published folder is kept"_s;
        co_return read;
    }
    QSet<QString> keys;
    for (const QString &line : QString::fromUtf8(listed->out).trimmed().split(u'\n'))
        keys.insert(line.trimmed());
    QList<VorletPublishedFolder> kept;
    for (const VorletPublishedFolder &entry : std::as_const(*read)) {
        // A folder gets its key at its first publish: one never published has none yet.
        if (!entry.isPublished() || keys.contains(entry.keyName()))
            kept.append(entry);
    }
    co_return kept;
}

void VorletPublishedServiceStore::setPublishedFolders(QList<VorletPublishedFolder> folders)
{
    m_publishedFolders = std::move(folders);
    Q_EMIT publishedFoldersChanged();
    restartMonitors();
    refreshChangedFoldersWhenWatched();
}

void VorletPublishedServiceStore::updatePublishedFolders(QList<VorletPublishedFolder> folders)
{
    std::stable_sort(folders.begin(), folders.end(),
                     [](const VorletPublishedFolder &a, const VorletPublishedFolder &b) { return a.created > b.created; });
    setPublishedFolders(std::move(folders));
    saveHistory();
}

void VorletPublishedServiceStore::saveHistory()
{
    if (const Result<> saved = files().saveHistory(m_publishedFolders); !saved)
        qInfo().noquote() << u"failed to save published folders: "_s + describe(saved.error());
}

void VorletPublishedServiceStore::restartMonitors()
{
    if (!m_autoPublish) {
        for (const auto &monitor : m_monitors)
            monitor->stop();
        m_monitors.clear();
        return;
    }
    for (const VorletPublishedFolder &entry : std::as_const(m_publishedFolders)) {
        // Matched by the folder's id: a monitor's address is where the bookmark now leads.
        const bool watched = std::any_of(m_monitors.begin(), m_monitors.end(),
                                         [&entry](const auto &monitor) { return monitor->folderID() == entry.id; });
        if (watched)
            continue;
        auto monitor = std::make_unique<VorletPublishedServiceMonitor>(
            entry.url, entry.id, [this](const QUuid &id) { handleContentChange(id); });
        if (const Result<> started = monitor->start(); !started) {
            qInfo().noquote() << u"failed to start monitoring at: "_s + entry.url.toString() + u", error: "_s
                    + describe(started.error());
            continue;
        }
        qInfo().noquote() << u"start monitoring folder: "_s + monitor->url().toString();
        m_monitors.push_back(std::move(monitor));
    }
}

void VorletPublishedServiceStore::handleContentChange(const QUuid &folderID)
{
    const std::optional<VorletPublishedFolder> entry = folder(folderID);
    if (!entry)
        return;
    const QString pending = key(pendingPrefix, entry->keyName());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QSettings().setValue(pending, now);
    qInfo().noquote() << u"content changed at: "_s + entry->url.toString() + u", scheduled a pending publishing: "_s
            + pending + u" at "_s + QString::number(now);
    refreshChangedFoldersWhenWatched();
}

void VorletPublishedServiceStore::subscribeTimer()
{
    if (m_timerSubscribers++ > 0)
        return;
    m_timer.start();
    refreshChangedFolders();
}

void VorletPublishedServiceStore::unsubscribeTimer()
{
    if (m_timerSubscribers == 0 || --m_timerSubscribers > 0)
        return;
    m_timer.stop();
}

void VorletPublishedServiceStore::refreshChangedFoldersWhenWatched()
{
    if (m_timerSubscribers > 0) {
        refreshChangedFolders();
        return;
    }
    if (m_scanning) {
        m_scanAgain = true;
        return;
    }
    // Nobody watches: what the monitors saw after each folder's publish, nothing read from disk.
    QSet<QUuid> changed;
    for (const VorletPublishedFolder &entry : std::as_const(m_publishedFolders)) {
        if (!entry.published)
            continue;
        const qint64 pending = QSettings().value(key(pendingPrefix, entry.keyName()), 0).toLongLong();
        if (pending > entry.published->toSecsSinceEpoch())
            changed.insert(entry.id);
    }
    if (changed != m_changedFolders) {
        m_changedFolders = std::move(changed);
        Q_EMIT changedFoldersChanged();
    }
}

void VorletPublishedServiceStore::refreshChangedFolders()
{
    if (m_scanning) {
        m_scanAgain = true;
        return;
    }
    struct Look
    {
        QUuid id;
        QString path;
        QDateTime published;
        bool seenByMonitor = false;
    };
    QList<Look> looks;
    for (const VorletPublishedFolder &entry : std::as_const(m_publishedFolders)) {
        if (!entry.published)
            continue;
        const qint64 pending = QSettings().value(key(pendingPrefix, entry.keyName()), 0).toLongLong();
        looks.append(Look{entry.id, entry.url.toLocalFile(), *entry.published,
                          pending > entry.published->toSecsSinceEpoch()});
    }
    m_scanning = true;
    auto *watcher = new PoolWork::Watcher<QSet<QUuid>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_scanning = false;
        QSet<QUuid> changed = watcher->result();
        if (changed != m_changedFolders) {
            m_changedFolders = std::move(changed);
            Q_EMIT changedFoldersChanged();
            if (m_selectedFolderID)
                updateWindowTitles();
        }
        if (std::exchange(m_scanAgain, false))
            refreshChangedFolders();
    });
    watcher->setFuture(PoolWork::run([looks] {
        QSet<QUuid> changed;
        for (const Look &look : looks) {
            if (look.seenByMonitor || FolderChangeScan::changedSince(look.path, look.published))
                changed.insert(look.id);
        }
        return changed;
    }));
}

// --- bookmarks ---------------------------------------------------------------------------------

Result<> VorletPublishedServiceStore::saveBookmark(const VorletPublishedFolder &folder)
{
    const Result<FolderBookmark> bookmark = FolderBookmark::make(folder.url.toLocalFile());
    if (!bookmark)
        return fail(bookmark.error());
    QSettings().setValue(key(bookmarkPrefix, folder.keyName()), QString::fromUtf8(bookmark->toData()));
    return {};
}

Result<QString> VorletPublishedServiceStore::resolveBookmark(const QUuid &folderID, bool renew, const QUrl &url)
{
    const QString entry = key(bookmarkPrefix, Model::JSONCoder::encodeUuid(folderID));
    const QVariant data = QSettings().value(entry);
    if (!data.isValid())
        return fail(VorletError::InternalError, ErrorCode::NotFound, Tr::tr("The folder's bookmark is missing."));
    const Result<FolderBookmark> bookmark = FolderBookmark::fromData(data.toString().toUtf8());
    if (!bookmark)
        return fail(bookmark.error());
    const Result<FolderBookmark::Resolved> resolved = bookmark->resolve();
    if (!resolved)
        return fail(resolved.error());
    if (resolved->stale && renew) {
        const Result<FolderBookmark> fresh = FolderBookmark::make(url.toLocalFile());
        if (!fresh)
            return fail(fresh.error());
        QSettings().setValue(entry, QString::fromUtf8(fresh->toData()));
    }
    return resolved->path;
}

Result<QString> VorletPublishedServiceStore::resolveFolderURL(const VorletPublishedFolder &folder)
{
    return resolveBookmark(folder.id, true, folder.url);
}

// --- publishing --------------------------------------------------------------------------------

// The folders whose publish began in this run of the application.
static QSet<QUuid> &publishesStartedHere()
{
    static QSet<QUuid> started;
    return started;
}

static void notePublishing(const QUuid &id, bool underWay)
{
    QSettings settings;
    const QString listKey = QString::fromLatin1(VorletPublishedServiceStore::publishingListKey);
    QStringList list = settings.value(listKey).toStringList();
    const QString name = Model::JSONCoder::encodeUuid(id);
    list.removeAll(name);
    if (underWay)
        list.append(name);
    if (list.isEmpty())
        settings.remove(listKey);
    else
        settings.setValue(listKey, list);
    settings.sync();
}

void VorletPublishedServiceStore::markPublishing(const QUuid &id)
{
    if (m_publishingFolders.contains(id))
        return;
    publishesStartedHere().insert(id);
    notePublishing(id, true);
    m_publishingFolders.append(id);
    Q_EMIT publishingFoldersChanged();
    Publish::VorletStatusManager::shared().updateStatus();
}

void VorletPublishedServiceStore::markPublished(const QUuid &id)
{
    if (!m_publishingFolders.removeOne(id))
        return;
    notePublishing(id, false);
    Q_EMIT publishingFoldersChanged();
    Publish::VorletStatusManager::shared().updateStatus();
}

void VorletPublishedServiceStore::resumeCutOffPublishes()
{
    if (!m_state.online())
        return;
    const QStringList noted = QSettings().value(QString::fromLatin1(publishingListKey)).toStringList();
    for (const QString &name : noted) {
        const QUuid id = QUuid::fromString(name);
        if (publishesStartedHere().contains(id))
            continue; // under way in this run, or done
        const std::optional<VorletPublishedFolder> cutOff = id.isNull() ? std::nullopt : folder(id);
        if (!cutOff) {
            qInfo().noquote() << u"the folder of a publish cut off at the last run is gone: "_s + name;
            notePublishing(id, false);
            continue;
        }
        qInfo().noquote() << u"Publishing again a folder whose publish was cut off at the last run: "_s
                                 + cutOff->url.toString();
        QCoro::connect(publishFolder(*cutOff), this, [] {});
    }
}

static Model::QueryParameters namePublishArguments(const QString &cid, const QString &keyName, const QString &lifetime)
{
    return {{u"arg"_s, cid},
            {u"allow-offline"_s, u"1"_s},
            {u"key"_s, keyName},
            {u"quieter"_s, u"1"_s},
            {u"lifetime"_s, lifetime}};
}

static Result<Ipfs::IPFSPublished> publishedReply(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return fail(VorletError::IPFSError, ErrorCode::Parse, Tr::tr("The IPFS node gave an answer that cannot be read."));
    return Ipfs::ipfsPublishedFromJson(document.object());
}

QCoro::Task<Result<>> VorletPublishedServiceStore::publish(VorletPublishedFolder folder, bool forced)
{
    if (!m_state.online())
        co_return fail(VorletError::IPFSInactiveError, ErrorCode::Node,
                       Tr::tr("IPFS not ready, please wait for a few seconds then try again."));
    QPointer<VorletPublishedServiceStore> self(this);
    const QUuid id = folder.id;
    const QString keyName = folder.keyName();
    markPublishing(id);
    const auto failed = [&self, id](Error error) -> Result<> {
        if (self)
            self->markPublished(id);
        return fail(std::move(error));
    };

    const Result<QString> resolved = resolveFolderURL(folder);
    if (!resolved)
        co_return failed(resolved.error());
    if (Result<> access = FolderBookmark::startAccess(*resolved); !access)
        co_return failed(access.error());
    // The folder is added by its real path, checked now, before anything reaches the node.
    const Result<QString> path = publishablePath(*resolved);
    if (!path)
        co_return failed(path.error());

    QCoro::Task<Result<bool>> checking = m_daemon.checkKeyExists(keyName);
    const Result<bool> exists = co_await std::move(checking);
    if (!self)
        co_return fail(ErrorCode::Cancelled, QString());
    if (!exists)
        co_return failed(exists.error());
    if (!*exists) {
        QCoro::Task<Result<QString>> generating = m_daemon.generateKey(keyName);
        const Result<QString> generated = co_await std::move(generating);
        if (!self)
            co_return fail(ErrorCode::Cancelled, QString());
        if (!generated)
            co_return failed(generated.error());
    }

    QCoro::Task<Result<QString>> adding = m_daemon.addDirectory(*path);
    const Result<QString> cid = co_await std::move(adding);
    if (!self)
        co_return fail(ErrorCode::Cancelled, QString());
    if (!cid)
        co_return failed(cid.error());

    const PublishedFolderFiles store = files();
    Result<QList<VorletPublishedFolderVersion>> versions = store.loadVersions(keyName);
    if (!versions) {
        // The damaged list was moved aside; this publish starts a new one.
        qInfo().noquote() << u"failed to read the versions of "_s + keyName + u": "_s + describe(versions.error());
        versions = QList<VorletPublishedFolderVersion>();
    }
    if (!forced && !versions->isEmpty() && versions->last().cid == *cid)
        co_return failed(Error{ErrorCode::Invalid, Tr::tr("Folder content hasn't changed since last publish."), {},
                               VorletError::PublishedServiceFolderUnchangedError});

    QCoro::Task<Result<QByteArray>> naming =
        m_daemon.runAPICommand(u"name/publish"_s, namePublishArguments(*cid, keyName, u"7200h"_s), 300);
    const Result<QByteArray> reply = co_await std::move(naming);
    if (!self)
        co_return fail(ErrorCode::Cancelled, QString());
    if (!reply)
        co_return failed(reply.error());
    const Result<Ipfs::IPFSPublished> published = publishedReply(*reply);
    if (!published)
        co_return failed(published.error());

    // Recorded only now that the name points at it.
    versions->append(VorletPublishedFolderVersion{id, *cid, QDateTime::currentDateTimeUtc()});
    if (Result<> saved = store.saveVersions(keyName, *versions); !saved)
        co_return failed(saved.error());

    VorletPublishedFolder updated = folder;
    updated.published = QDateTime::currentDateTimeUtc();
    updated.publishedLink = published->name;
    QList<VorletPublishedFolder> list = m_publishedFolders;
    for (VorletPublishedFolder &entry : list) {
        if (entry.id == id)
            entry = updated;
    }
    QSettings().setValue(key(pendingPrefix, keyName), QDateTime::currentSecsSinceEpoch());
    updatePublishedFolders(std::move(list));
    post(Notification::refreshToolbar);
    QTimer::singleShot(500, this, [this] {
        post(Notification::webViewGoHome);
        updateWindowTitles();
    });
    qInfo().noquote() << u"Folder published -> "_s + folder.url.toString();
    markPublished(id);
    co_return Result<>();
}

QCoro::Task<> VorletPublishedServiceStore::publishFolder(VorletPublishedFolder folder)
{
    QPointer<VorletPublishedServiceStore> self(this);
    QCoro::Task<Result<>> publishing = publish(folder, true);
    const Result<> published = co_await std::move(publishing);
    if (!self)
        co_return;
    if (published) {
        // The notice follows a moment later, on a timer of the store's rather than a pause of
        // this coroutine: an application that ends meanwhile leaves nothing suspended behind.
        QTimer::singleShot(std::chrono::seconds(1), this, [this, folder] {
            if (!m_hooks.notify)
                return;
            const QString name = folder.keyName();
            QCoro::connect(m_hooks.notify(name, Tr::tr("Folder Published"), folder.url.toString()), this, [name](bool shown) {
                if (!shown)
                    qInfo().noquote() << u"could not show the notice of the published folder "_s + name;
            });
        });
        co_return;
    }
    const VorletError kind = published.error().kind;
    // Switched off by the user: they may start it from here, and the folder is published then.
    if (kind == VorletError::IPFSInactiveError && m_state.isSwitchedOffByUser() && m_hooks.offer) {
        if (!m_hooks.offer(Tr::tr("Failed to Publish Folder"),
                           Tr::tr("The IPFS node is switched off. Start it to publish the folder."),
                           Tr::tr("Start IPFS Node and Publish")))
            co_return;
        const QString reasonBefore = m_state.reasonIPFSNotRunning();
        QCoro::Task<Result<>> starting = m_state.switchOn();
        const Result<> started = co_await std::move(starting);
        if (!self)
            co_return;
        if (!started) {
            showAlert(Tr::tr("Failed to Publish Folder"), started.error().message);
            co_return;
        }
        // The launch returns once the node's program runs: it is online once its first probe
        // answers, or its program ends and the node gives its reason. Publishing before either
        // would only fail again, as if the node were merely slow.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!m_state.online() && m_state.reasonIPFSNotRunning() == reasonBefore
               && std::chrono::steady_clock::now() < deadline) {
            QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(100));
            co_await std::move(pause);
            if (!self)
                co_return;
        }
        if (!m_state.online()) {
            const QString reason = m_state.reasonIPFSNotRunning();
            showAlert(Tr::tr("Failed to Publish Folder"),
                      reason.isEmpty() ? Tr::tr("The IPFS node did not come online. Try again once it is online.") : reason);
            co_return;
        }
        QCoro::Task<> again = publishFolder(folder);
        co_await std::move(again);
        co_return;
    }
    QString text;
    if (kind == VorletError::PublishedServiceFolderUnchangedError)
        text = Tr::tr("Folder content hasn't changed since last publish.");
    else if (kind == VorletError::IPFSInactiveError)
        text = Tr::tr("IPFS not ready, please wait for a few seconds then try again.");
    else {
        text = published.error().message;
        qInfo().noquote() << u"Failed to publish folder: "_s + describe(folder) + u", error: "_s + describe(published.error());
    }
    showAlert(Tr::tr("Failed to Publish Folder"), text);
}

QStringList VorletPublishedServiceStore::removalQueue() const
{
    return QSettings().value(QString::fromLatin1(removalListKey)).toStringList();
}

void VorletPublishedServiceStore::removeFromQueue(const QString &keyName)
{
    QStringList queue = removalQueue();
    queue.removeAll(keyName);
    QSettings().setValue(QString::fromLatin1(removalListKey), queue);
}

// The identifiers that other folders' versions or other parts still keep pinned.
QSet<QString> VorletPublishedServiceStore::cidsKeptByOthers(const QString &keyName) const
{
    QSet<QString> kept = m_hooks.otherPinnedCIDs ? m_hooks.otherPinnedCIDs() : QSet<QString>();
    const PublishedFolderFiles store = files();
    const QDir versions(store.versionsPath());
    for (const QString &name : versions.entryList(QDir::Files)) {
        if (name == keyName || !isCanonicalKeyName(name))
            continue;
        const Result<QList<VorletPublishedFolderVersion>> list = store.loadVersions(name);
        for (const VorletPublishedFolderVersion &version : list.value_or(QList<VorletPublishedFolderVersion>()))
            kept.insert(version.cid);
    }
    return kept;
}

QCoro::Task<Result<>> VorletPublishedServiceStore::unpublish(QString keyName)
{
    if (!isCanonicalKeyName(keyName))
        co_return fail(ErrorCode::Invalid, Tr::tr("The folder key is not valid."), keyName);
    qInfo().noquote() << u"Removing published folder with key id: "_s + keyName + u" ..."_s;
    QPointer<VorletPublishedServiceStore> self(this);
    {
        QStringList queue = removalQueue();
        if (!queue.contains(keyName)) {
            queue.append(keyName);
            QSettings().setValue(QString::fromLatin1(removalListKey), queue);
        }
    }
    const PublishedFolderFiles store = files();
    const Result<QList<VorletPublishedFolderVersion>> versions = store.loadVersions(keyName);
    if (!versions)
        co_return fail(versions.error());
    const QSet<QString> keptByOthers = cidsKeptByOthers(keyName);
    for (const VorletPublishedFolderVersion &version : *versions) {
        if (keptByOthers.contains(version.cid))
            continue; // another folder or a site still needs it
        QCoro::Task<Result<>> unpinning = m_daemon.unpin(version.cid);
        (void)co_await std::move(unpinning);
        if (!self)
            co_return fail(ErrorCode::Cancelled, QString());
    }

    // An empty folder of this user only, never at a path another user could prepare.
    QTemporaryDir empty(Model::URLUtils::temporaryPath() + u"/unpublish-XXXXXX"_s);
    if (!empty.isValid())
        co_return fail(ErrorCode::Io, Tr::tr("No empty folder could be made to unpublish the folder."));

    QCoro::Task<Result<bool>> checking = m_daemon.checkKeyExists(keyName);
    const Result<bool> exists = co_await std::move(checking);
    if (!self)
        co_return fail(ErrorCode::Cancelled, QString());
    if (!exists)
        co_return fail(exists.error());
    if (!*exists) {
        removeFromQueue(keyName);
        store.removeVersions(keyName);
        qInfo().noquote() << u"Unable to unpublish folder with key id "_s + keyName + u", the key is missing."_s;
        co_return fail(VorletError::MissingVorletKeyError, ErrorCode::NotFound, Tr::tr("The folder's key is missing."));
    }
    QCoro::Task<Result<QString>> adding = m_daemon.addDirectory(empty.path());
    const Result<QString> emptyCid = co_await std::move(adding);
    if (!self)
        co_return fail(ErrorCode::Cancelled, QString());
    if (!emptyCid)
        co_return fail(emptyCid.error());
    QCoro::Task<Result<QByteArray>> naming =
        m_daemon.runAPICommand(u"name/publish"_s, namePublishArguments(*emptyCid, keyName, u"24h"_s), 300);
    const Result<QByteArray> reply = co_await std::move(naming);
    if (!self)
        co_return fail(ErrorCode::Cancelled, QString());
    if (!reply)
        co_return fail(reply.error());
    const Result<Ipfs::IPFSPublished> published = publishedReply(*reply);
    if (!published)
        co_return fail(published.error());
    if (published->name.isEmpty())
        co_return Result<>(); // tried again after the next launch
    QCoro::Task<> removing = m_daemon.removeKey(keyName);
    co_await std::move(removing);
    if (!self)
        co_return fail(ErrorCode::Cancelled, QString());
    // The removal itself reports nothing: the key leaves the queue only once it is gone.
    QCoro::Task<Result<bool>> rechecking = m_daemon.checkKeyExists(keyName);
    const Result<bool> stillThere = co_await std::move(rechecking);
    if (!self)
        co_return fail(ErrorCode::Cancelled, QString());
    if (!stillThere || *stillThere)
        co_return fail(VorletError::IPFSError, ErrorCode::Node, Tr::tr("The folder's key could not be removed."), keyName);
    removeFromQueue(keyName);
    store.removeVersions(keyName);
    qInfo().noquote() << u"Folder with key id "_s + keyName + u" is unpublished and removed -> "_s + published->name
            + u" "_s + published->value;
    co_return Result<>();
}

void VorletPublishedServiceStore::processPendingRemovals()
{
    QCoro::connect(processPendingRemovalsNow(), this, [] {});
}

QCoro::Task<> VorletPublishedServiceStore::processPendingRemovalsNow()
{
    QPointer<VorletPublishedServiceStore> self(this);
    const QStringList queue = removalQueue();
    for (const QString &keyName : queue) {
        if (!self)
            co_return;
        if (!isCanonicalKeyName(keyName)) {
            // Nothing that is not a folder key may name a path or a key.
            qInfo().noquote() << u"dropping an invalid entry of the removal queue: "_s + keyName;
            removeFromQueue(keyName);
            continue;
        }
        QCoro::Task<Result<>> unpublishing = unpublish(keyName);
        const Result<> done = co_await std::move(unpublishing);
        if (!done)
            qInfo().noquote() << u"failed to unpublish folder with key id: "_s + keyName + u", error: "_s
                    + describe(done.error());
    }
}

void VorletPublishedServiceStore::removeFolder(const VorletPublishedFolder &folder)
{
    if (m_selectedFolderID == folder.id)
        setSelectedFolderID(std::nullopt);
    QSettings().remove(key(bookmarkPrefix, folder.keyName()));
    std::erase_if(m_monitors, [&folder](const auto &monitor) { return monitor->folderID() == folder.id; });
    if (!folder.isPublished())
        return;
    const VorletPublishedFolder removed = folder;
    QCoro::connect(unpublish(folder.keyName()), this, [removed](const Result<> &done) {
        if (!done)
            qInfo().noquote() << u"failed to unpublish folder: "_s + describe(removed) + u", error: "_s
                    + describe(done.error());
    });
}

// --- the dashboard -----------------------------------------------------------------------------

void VorletPublishedServiceStore::loadPreview()
{
    const std::optional<VorletPublishedFolder> selected = selectedFolder();
    if (!selected || !selected->isPublished())
        return;
    const std::optional<QUrl> url = localGatewayURL(*selected);
    if (!url)
        return;
    post(Notification::resetWebViewHistory, QVariant::fromValue(selected->id));
    m_selectedFolderIDChanged = true;
    post(Notification::loadPreviewURL, *url);
}

void VorletPublishedServiceStore::updateWindowTitles()
{
    QString title = Tr::tr("Published Folders Dashboard");
    QString subtitle;
    if (const std::optional<VorletPublishedFolder> selected = selectedFolder()) {
        title = selected->folderName();
        subtitle = selected->published ? Tr::tr("Last Published: ") + Model::relativeDescription(*selected->published)
                                       : Tr::tr("Never Published");
        if (!QFileInfo(selected->url.toLocalFile()).isDir())
            subtitle += Tr::tr(" · Missing");
        else if (changedSincePublish(selected->id))
            subtitle += Tr::tr(" · Changed since");
    }
    post(Notification::updateWindowTitles, QVariantMap{{u"title"_s, title}, {u"subtitle"_s, subtitle}});
}

void VorletPublishedServiceStore::updateToolbarState(const QUrl &current, bool canGoForward,
                                                     const std::optional<QUrl> &forward, bool canGoBackward,
                                                     const std::optional<QUrl> &backward)
{
    if (!m_selectedFolderID)
        return;
    if (m_selectedFolderIDChanged) {
        m_selectedFolderIDChanged = false;
        m_canGoForward = m_canGoBackward = false;
        m_forwardURL.reset();
        m_backwardURL.reset();
    } else {
        m_canGoForward = canGoForward;
        m_forwardURL = canGoForward ? forward : std::nullopt;
        m_canGoBackward = canGoBackward;
        m_backwardURL = canGoBackward ? backward : std::nullopt;
        if (backward && *backward == current) {
            m_canGoBackward = false;
            m_backwardURL.reset();
        }
        if (forward && *forward == current) {
            m_canGoForward = false;
            m_forwardURL.reset();
        }
        // Going back never leads to the page shown while nothing is selected.
        if (m_canGoBackward && (!m_backwardURL || !m_backwardURL->isValid() || m_backwardURL->scheme() == u"data"_s
                                || m_backwardURL->scheme() == u"about"_s)) {
            m_canGoBackward = false;
            m_backwardURL.reset();
        }
    }
    Q_EMIT browsingStateChanged();
    post(Notification::refreshToolbar);
}

static QString md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// True when `inner` is `outer` or lies below it; everything lies below "/".
static bool within(const QString &inner, const QString &outer)
{
    if (outer.isEmpty() || inner.isEmpty())
        return false;
    if (outer == u"/"_s)
        return true;
    return inner == outer || inner.startsWith(outer + u'/');
}

Result<QString> VorletPublishedServiceStore::publishablePath(const QString &path) const
{
    // The library and the node's repository hold private keys: never published, not even as
    // part of a folder around them. Decided on the real path, links resolved, at every publish:
    // a folder may have been replaced by a link since it was added.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (real.isEmpty())
        return fail(ErrorCode::NotFound, Tr::tr("The folder \"%1\" cannot be found.").arg(path), path);
    for (const QString &privateFolder : {QFileInfo(libraryRoot()).canonicalFilePath(),
                                         QFileInfo(Ipfs::IPFSCommand::repoPath()).canonicalFilePath()}) {
        if (within(privateFolder, real) || within(real, privateFolder))
            return fail(ErrorCode::Denied,
                        Tr::tr("This folder holds %1's library or its IPFS node, whose private keys must not be "
                               "published. Choose another folder.")
                            .arg(Model::IPFSGateways::editionName()),
                        real);
    }
    if (real == u"/"_s)
        return fail(ErrorCode::Denied, Tr::tr("The whole disk cannot be published. Choose another folder."), real);
    return real;
}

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
        showAlert(Tr::tr("Failed to Add Folder"), added.error().message);
        return;
    }
    const QUuid id = added->id;
    QTimer::singleShot(0, this, [this, id] {
        setSelectedFolderID(id);
        if (m_hooks.showDashboard)
            m_hooks.showDashboard();
    });
}

Result<VorletPublishedFolder> VorletPublishedServiceStore::addFolderAt(const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(path));
    const QString wanted = md5(url.toString(QUrl::FullyEncoded));
    for (const VorletPublishedFolder &entry : std::as_const(m_publishedFolders)) {
        if (md5(entry.url.toString(QUrl::FullyEncoded)) == wanted)
            return fail(ErrorCode::Invalid, Tr::tr("Selected folder has already been added."));
    }
    if (const Result<QString> real = publishablePath(path); !real)
        return fail(real.error());
    VorletPublishedFolder folder{QUuid::createUuid(), url, QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt};
    if (Result<> saved = saveBookmark(folder); !saved)
        return fail(saved.error());
    QList<VorletPublishedFolder> list = m_publishedFolders;
    list.append(folder);
    updatePublishedFolders(std::move(list));
    return folder;
}

void VorletPublishedServiceStore::revealFolder(const VorletPublishedFolder &folder)
{
    Result<QString> path = resolveFolderURL(folder);
    if (path) {
        if (Result<> access = FolderBookmark::startAccess(*path); !access)
            path = fail(access.error());
    }
    if (!path) {
        qInfo().noquote() << u"failed to request access to folder: "_s + describe(folder) + u", error: "_s
                + describe(path.error());
        showAlert(Tr::tr("Failed to Access to Folder"), path.error().message);
        return;
    }
    if (m_hooks.openUrl)
        m_hooks.openUrl(QUrl::fromLocalFile(*path));
}

QCoro::Task<> VorletPublishedServiceStore::exportFolderKey(VorletPublishedFolder folder)
{
    if (!folder.published) {
        showAlert(Tr::tr("Failed to Export Folder Key"),
                  Tr::tr("Folder key doesn't exist, please make sure this folder has been successfully published."));
        co_return;
    }
    if (!m_hooks.chooseFolder)
        co_return;
    const QString directory = m_hooks.chooseFolder(Tr::tr("Choose Directory to Save Folder Key"));
    if (directory.isEmpty())
        co_return;
    QPointer<VorletPublishedServiceStore> self(this);
    QCoro::Task<Result<QString>> exporting = exportFolderKeyTo(folder, directory);
    const Result<QString> written = co_await std::move(exporting);
    if (!self)
        co_return;
    if (!written) {
        showAlert(Tr::tr("Failed to Export Folder Key"), written.error().message);
        co_return;
    }
    if (m_hooks.openUrl)
        m_hooks.openUrl(QUrl::fromLocalFile(QFileInfo(*written).absolutePath()));
}

QCoro::Task<Result<QString>> VorletPublishedServiceStore::exportFolderKeyTo(VorletPublishedFolder folder, QString directory)
{
    const QString target = QDir(directory).filePath(sanitizedFileName(folder.folderName()) + u".key"_s);
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        co_return fail(ErrorCode::Invalid, Tr::tr("A file named \"%1\" is already there.").arg(QFileInfo(target).fileName()),
                       target);
    // Written into a private folder beside the target, then linked into place: never over a
    // file that appeared meanwhile, owner-only from the start.
    QTemporaryDir staging(QDir(directory).filePath(u".vorlet-key-XXXXXX"_s));
    if (!staging.isValid())
        co_return fail(ErrorCode::Io, Tr::tr("The key file cannot be written there."), directory);
    const QString temporary = staging.filePath(u"folder.key"_s);
    QCoro::Task<Result<Ipfs::IPFSCommandResult>> running =
        m_daemon.runCommand(Ipfs::IPFSCommand::exportKey(folder.keyName(), temporary, QString()));
    const Result<Ipfs::IPFSCommandResult> ran = co_await std::move(running);
    if (!ran)
        co_return fail(ran.error());
    if (ran->status != 0)
        co_return fail(VorletError::IPFSError, ErrorCode::Node, Tr::tr("The IPFS node could not export the folder's key."),
                       QString::fromUtf8(ran->err));
    QFile::setPermissions(temporary, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (::link(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0)
        co_return fail(ErrorCode::Io, Tr::tr("The key file cannot be written there."), target);
    co_return target;
}

std::optional<QUrl> VorletPublishedServiceStore::publicGatewayURL(const VorletPublishedFolder &folder) const
{
    if (!folder.isPublished())
        return std::nullopt;
    // The gateway chosen in Settings, which the sites' own links use too.
    const QUrl url(u"https://"_s + Model::IPFSGateways::ipnsHost(*folder.publishedLink, Model::IPFSGateways::preferredGateway())
                       + u'/',
                   QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() ? std::optional<QUrl>(url) : std::nullopt;
}

std::optional<QUrl> VorletPublishedServiceStore::localGatewayURL(const VorletPublishedFolder &folder) const
{
    if (!folder.isPublished())
        return std::nullopt;
    const QUrl url(m_state.getGateway() + u"/ipns/"_s + *folder.publishedLink, QUrl::StrictMode);
    return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
}

} // namespace Vorlet::Folders
