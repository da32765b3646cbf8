/*
 * Publishes folders to IPFS: a folder is checked, its key is made if needed, its content is added,
 * and the key's name is pointed at the result before anything is recorded. Folders under way are
 * kept twice, in memory for the display and in the settings so that an interrupted publish can be
 * found at the next start. publish() does the work and returns its outcome, and publishFolder()
 * wraps it with notices, alerts and the offer to start the node. The coroutines check after a wait
 * that the publisher still exists before they use it again.
 */
#include "folderpublisher.h"

#include "dashboardnotifications.h"
#include "folderbookmark.h"
#include "folderdashboardstate.h"
#include "publishedfolderhooks.h"
#include "publishedfolderlist.h"
#include "publishedfolderwatch.h"
#include "storesupport.h"
#include "tr.h"

#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfspublished.h>
#include <ipfs/ipfsstate.h>
#include <model/jsoncoder.h>
#include <publish/vorletstatusmanager.h>

#include <QCoroTimer>
#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QTimer>

#include <chrono>

namespace Vorlet::Folders {

using namespace Qt::StringLiterals;
using StoreSupport::describe;
using StoreSupport::namePublishArguments;
using StoreSupport::post;
using StoreSupport::publishedReply;
using StoreSupport::settingsKey;
namespace Notification = DashboardNotification;

FolderPublisher::FolderPublisher(Ipfs::IPFSDaemon &daemon, Ipfs::IPFSState &state, PublishedFolderList &list,
                                 FolderDashboardState &dashboard, const PublishedFolderHooks &hooks, QObject *parent)
    : QObject(parent)
    , m_daemon(daemon)
    , m_state(state)
    , m_list(list)
    , m_dashboard(dashboard)
    , m_hooks(hooks)
{
}

// The folders whose publish began in this run of the application.
static QSet<QUuid> &publishesStartedHere()
{
    // One set for the whole process. Ids are not taken out when a publish ends, which is how
    // resumeCutOffPublishes() tells this run's notes from those left by an earlier run.
    static QSet<QUuid> started;
    return started;
}

static void notePublishing(const QUuid &id, bool underWay)
{
    QSettings settings;
    const QString listKey = QString::fromLatin1(FolderPublisher::publishingListKey);
    QStringList list = settings.value(listKey).toStringList();
    const QString name = Model::JSONCoder::encodeUuid(id);
    // Removing before appending keeps each id in the list once, however often it is noted.
    list.removeAll(name);
    if (underWay)
        list.append(name);
    if (list.isEmpty())
        settings.remove(listKey);
    else
        settings.setValue(listKey, list);
    // Written out at once rather than at some later time, so the note is there even if the process
    // is ended abruptly.
    settings.sync();
}

void FolderPublisher::markPublishing(const QUuid &id)
{
    if (m_publishingFolders.contains(id))
        return;
    // The id is marked as started and noted before the signal, so a listener that triggers a
    // resume will not start the same folder again.
    publishesStartedHere().insert(id);
    notePublishing(id, true);
    m_publishingFolders.append(id);
    Q_EMIT publishingFoldersChanged();
    Publish::VorletStatusManager::shared().updateStatus();
}

void FolderPublisher::markPublished(const QUuid &id)
{
    // Called for failures as well as successes: it means that the publish is over and needs no
    // repeat. A folder not under way is ignored, so a second call emits nothing.
    if (!m_publishingFolders.removeOne(id))
        return;
    notePublishing(id, false);
    Q_EMIT publishingFoldersChanged();
    Publish::VorletStatusManager::shared().updateStatus();
}

void FolderPublisher::markCutOff(const QUuid &id)
{
    // Differs from markPublished() in leaving the note in the settings, which is what makes the
    // next run pick the folder up.
    if (!m_publishingFolders.removeOne(id))
        return;
    qInfo().noquote() << u"The publish of a folder was cut off by the quit; it is done again at the next start: "_s
                             + Model::JSONCoder::encodeUuid(id);
    Q_EMIT publishingFoldersChanged();
    Publish::VorletStatusManager::shared().updateStatus();
}

void FolderPublisher::resumeCutOffPublishes()
{
    // While offline nothing is touched and the notes stay, so a later call can still resume them.
    if (!m_state.online())
        return;
    const QStringList noted = QSettings().value(QString::fromLatin1(publishingListKey)).toStringList();
    // The loop runs over a copy of the list, so removing or adding notes on the way does not
    // disturb it.
    for (const QString &name : noted) {
        const QUuid id = QUuid::fromString(name);
        if (publishesStartedHere().contains(id))
            continue; // under way in this run, or done
        const std::optional<VorletPublishedFolder> cutOff = id.isNull() ? std::nullopt : m_list.folder(id);
        if (!cutOff) {
            qInfo().noquote() << u"the folder of a publish cut off at the last run is gone: "_s + name;
            notePublishing(id, false);
            continue;
        }
        qInfo().noquote() << u"Publishing again a folder whose publish was cut off at the last run: "_s
                                 + cutOff->url.toString();
        if (m_hooks.notify) {
            // A folder address ending in a slash has no file name: "/data/Photos" is shown as
            // "Photos", but "/data/Photos/" as its whole address.
            const QString shown = cutOff->url.fileName().isEmpty() ? cutOff->url.toString() : cutOff->url.fileName();
            QCoro::connect(m_hooks.notify(cutOff->keyName(), Tr::tr("Publishing \u201C%1\u201D again").arg(shown),
                                          Tr::tr("Its publish was cut off when the application last ended.")),
                           this, [](bool) {});
        }
        // The task runs up to its first wait right away, so the folder is marked as started before
        // the loop reaches the next id.
        QCoro::connect(publishFolder(*cutOff), this, [] {});
    }
}

QCoro::Task<Result<>> FolderPublisher::publish(VorletPublishedFolder folder, bool forced)
{
    // Tested before the folder is marked, so a refusal for being offline leaves no note and does
    // not count as a publish begun in this run.
    if (!m_state.online())
        co_return fail(VorletError::IPFSInactiveError, ErrorCode::Node,
                       Tr::tr("IPFS not ready, please wait for a few seconds then try again."));
    // Id and key name are copied into the coroutine along with the folder, so they stay valid
    // across the waits, whatever happens to the list meanwhile.
    QPointer<FolderPublisher> self(this);
    const QUuid id = folder.id;
    const QString keyName = folder.keyName();
    markPublishing(id);
    // A publish the application's shutdown cut off stays on record, to be done again at the
    // next start.
    const auto failed = [&self, id](Error error) -> Result<> {
        // Failures after the marking must return through here, or the folder would stay listed as
        // publishing. A failure during shutdown keeps the note; one at any other time removes it.
        if (self && Publish::VorletStatusManager::shared().shuttingDown())
            self->markCutOff(id);
        else if (self)
            self->markPublished(id);
        return fail(std::move(error));
    };

    const Result<QString> resolved = m_list.resolveFolderURL(folder);
    if (!resolved)
        co_return failed(resolved.error());
    if (Result<> access = FolderBookmark::startAccess(*resolved); !access)
        co_return failed(access.error());
    // The folder is added by its real path, checked now, before anything reaches the node.
    const Result<QString> path = m_list.publishablePath(*resolved);
    if (!path)
        co_return failed(path.error());

    QCoro::Task<Result<bool>> checking = m_daemon.checkKeyExists(keyName);
    const Result<bool> exists = co_await std::move(checking);
    // Once the publisher is gone, failed() has nothing left to unmark, so a bare cancellation is
    // returned. The note in the settings stays, as no one removed it.
    if (!self)
        co_return fail(ErrorCode::Cancelled, QString());
    if (!exists)
        co_return failed(exists.error());
    // The key is made only when missing, so later publishes keep using the same key and therefore
    // the same name.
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

    const PublishedFolderFiles store = m_list.files();
    Result<QList<VorletPublishedFolderVersion>> versions = store.loadVersions(keyName);
    if (!versions) {
        // The damaged list was moved aside; this publish starts a new one.
        qInfo().noquote() << u"failed to read the versions of "_s + keyName + u": "_s + describe(versions.error());
        versions = QList<VorletPublishedFolderVersion>();
    }
    // Only the latest version is compared: after versions A and B, going back to content A still
    // publishes, while B again is refused. A forced publish skips the test and can record the same
    // cid twice in a row.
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
    // The list is fetched again after the waits, so changes to other folders made meanwhile are
    // kept, and a folder removed in that time is not added back.
    QList<VorletPublishedFolder> list = m_list.folders();
    for (VorletPublishedFolder &entry : list) {
        if (entry.id == id)
            entry = updated;
    }
    // Stored before the list is updated, so code that runs on that update already finds the time
    // of this publish.
    QSettings().setValue(settingsKey(PublishedFolderWatch::pendingPrefix, keyName), QDateTime::currentSecsSinceEpoch());
    m_list.update(std::move(list));
    post(Notification::refreshToolbar);
    // With the publisher as context, the delayed refresh is dropped if it is destroyed within the
    // half second.
    QTimer::singleShot(500, this, [this] {
        post(Notification::webViewGoHome);
        m_dashboard.updateWindowTitles();
    });
    qInfo().noquote() << u"Folder published -> "_s + folder.url.toString();
    // Left to the end, so the folder counts as publishing until its versions and list entry are
    // stored.
    markPublished(id);
    co_return Result<>();
}

QCoro::Task<> FolderPublisher::publishFolder(VorletPublishedFolder folder)
{
    QPointer<FolderPublisher> self(this);
    // Forced, so a publish asked for here goes through even when the content is the same as last
    // time.
    QCoro::Task<Result<>> publishing = publish(folder, true);
    const Result<> published = co_await std::move(publishing);
    if (!self)
        co_return;
    if (published) {
        // The notice follows a moment later, on a timer of the store's rather than a pause of
        // this coroutine: an application that ends meanwhile leaves nothing suspended behind.
        QTimer::singleShot(std::chrono::seconds(1), this, [this, folder] {
            // Tested when the timer fires, since the hook is optional; without it the publish
            // simply ends with no notice.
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
        // Declining ends here without an alert, as the offer has already told the user why nothing
        // was published.
        if (!m_hooks.offer(Tr::tr("Failed to Publish Folder"),
                           Tr::tr("The IPFS node is switched off. Start it to publish the folder."),
                           Tr::tr("Start IPFS Node and Publish")))
            co_return;
        // Taken before the start, so that the loop below can recognise a reason that appeared
        // since.
        const QString reasonBefore = m_state.reasonIPFSNotRunning();
        QCoro::Task<Result<>> starting = m_state.switchOn();
        const Result<> started = co_await std::move(starting);
        if (!self)
            co_return;
        if (!started) {
            m_hooks.showAlert(Tr::tr("Failed to Publish Folder"), started.error().message);
            co_return;
        }
        // The launch returns once the node's program runs: it is online once its first probe
        // answers, or its program ends and the node gives its reason. Publishing before either
        // would only fail again, as if the node were merely slow.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!m_state.online() && m_state.reasonIPFSNotRunning() == reasonBefore
               && std::chrono::steady_clock::now() < deadline) {
            // The pause suspends only this coroutine; the event loop keeps running, which lets the
            // node's state change while it waits.
            QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(100));
            co_await std::move(pause);
            if (!self)
                co_return;
        }
        // Tested again because the loop also ends on a new reason or at the deadline, neither of
        // which means that the node is online.
        if (!m_state.online()) {
            const QString reason = m_state.reasonIPFSNotRunning();
            m_hooks.showAlert(Tr::tr("Failed to Publish Folder"),
                      reason.isEmpty() ? Tr::tr("The IPFS node did not come online. Try again once it is online.") : reason);
            co_return;
        }
        // Starts over from the beginning, so the second attempt shows its own notice or alert and
        // this one adds nothing.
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
        // Other errors carry their own message to the user, and are logged together with the
        // folder's description.
        text = published.error().message;
        qInfo().noquote() << u"Failed to publish folder: "_s + describe(folder) + u", error: "_s + describe(published.error());
    }
    m_hooks.showAlert(Tr::tr("Failed to Publish Folder"), text);
}

} // namespace Vorlet::Folders
