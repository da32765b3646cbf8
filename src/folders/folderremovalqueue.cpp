/*
 * Withdraws removed folders from the node. A key name is first stored in the settings list, then
 * the folder's versions are unpinned, an empty directory is published under the key, and the key
 * is deleted. That list is the state carried from one run to the next: a valid key name leaves it
 * only once the node reports that the key is gone, so an early return leaves the work to be
 * repeated. A notice from the notification center starts a pass that takes the queued names one
 * after another. After a co_await, members are used only when a QPointer shows that the object
 * still exists.
 */
#include "folderremovalqueue.h"

#include "dashboardnotifications.h"
#include "publishedfolderfiles.h"
#include "publishedfolderhooks.h"
#include "publishedfolderlist.h"
#include "storesupport.h"
#include "tr.h"

#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfspublished.h>
#include <model/notificationcenter.h>
#include <model/urlutils.h>

#include <QDir>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>

namespace Vorlet::Folders {

using namespace Qt::StringLiterals;
using StoreSupport::describe;
using StoreSupport::namePublishArguments;
using StoreSupport::publishedReply;

// The name is used both as a key and as a file name, so just one spelling is accepted.
// QUuid::fromString alone would also take lower case and the braced form; the length of 36 rules
// out the 38 characters with braces, and the comparison with toUpper rules out lower case.
static bool isCanonicalKeyName(const QString &name)
{
    return name.size() == 36 && name == name.toUpper() && !QUuid::fromString(name).isNull();
}

FolderRemovalQueue::FolderRemovalQueue(Ipfs::IPFSDaemon &daemon, const PublishedFolderList &list,
                                       const PublishedFolderHooks &hooks, QObject *parent)
    : QObject(parent)
    , m_daemon(daemon)
    , m_list(list)
    , m_hooks(hooks)
{
    connect(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted, this,
            [this](const QString &name) {
                if (name == DashboardNotification::processUnpublishedFolders)
                    processPendingRemovals();
            });
}

QStringList FolderRemovalQueue::removalQueue() const
{
    return QSettings().value(QString::fromLatin1(removalListKey)).toStringList();
}

void FolderRemovalQueue::removeFromQueue(const QString &keyName)
{
    // Read afresh rather than passed in, since the stored list may have changed while a removal
    // was suspended. removeAll also clears duplicates of the name.
    QStringList queue = removalQueue();
    queue.removeAll(keyName);
    QSettings().setValue(QString::fromLatin1(removalListKey), queue);
}

// The identifiers that other folders' versions or other parts still keep pinned.
QSet<QString> FolderRemovalQueue::cidsKeptByOthers(const QString &keyName) const
{
    QSet<QString> kept = m_hooks.otherPinnedCIDs ? m_hooks.otherPinnedCIDs() : QSet<QString>();
    const PublishedFolderFiles store = m_list.files();
    const QDir versions(store.versionsPath());
    for (const QString &name : versions.entryList(QDir::Files)) {
        // The folder's own list is skipped, or its versions would count as kept and none would be
        // unpinned. The name test also passes over files moved aside, whose ".bad-" ending makes
        // them longer than 36 characters.
        if (name == keyName || !isCanonicalKeyName(name))
            continue;
        const Result<QList<VorletPublishedFolderVersion>> list = store.loadVersions(name);
        for (const VorletPublishedFolderVersion &version : list.value_or(QList<VorletPublishedFolderVersion>()))
            kept.insert(version.cid);
    }
    return kept;
}

// `keyName` is taken by value so that the coroutine has its own copy; a reference could dangle
// once the caller has gone on.
QCoro::Task<Result<>> FolderRemovalQueue::unpublish(QString keyName)
{
    if (!isCanonicalKeyName(keyName))
        co_return fail(ErrorCode::Invalid, Tr::tr("The folder key is not valid."), keyName);
    qInfo().noquote() << u"Removing published folder with key id: "_s + keyName + u" ..."_s;
    QPointer<FolderRemovalQueue> self(this);
    {
        // Queued before the node is asked for anything, so a quit at a later step leaves the name
        // on record. The `contains` test keeps repeated attempts from adding it again.
        QStringList queue = removalQueue();
        if (!queue.contains(keyName)) {
            queue.append(keyName);
            QSettings().setValue(QString::fromLatin1(removalListKey), queue);
        }
    }
    const PublishedFolderFiles store = m_list.files();
    const Result<QList<VorletPublishedFolderVersion>> versions = store.loadVersions(keyName);
    if (!versions)
        co_return fail(versions.error());
    const QSet<QString> keptByOthers = cidsKeptByOthers(keyName);
    for (const VorletPublishedFolderVersion &version : *versions) {
        // Two folders with the same content share one cid; unpinning it for one would take it from
        // the other.
        if (keptByOthers.contains(version.cid))
            continue; // another folder or a site still needs it
        // A version that fails to unpin holds up neither the others nor the removal of the key.
        QCoro::Task<Result<>> unpinning = m_daemon.unpin(version.cid);
        (void)co_await std::move(unpinning);
        if (!self)
            co_return fail(ErrorCode::Cancelled, QString());
    }

    // An empty folder of this user only, never at a path another user could prepare.
    QTemporaryDir empty(Model::URLUtils::temporaryPath() + u"/unpublish-XXXXXX"_s);
    // The directory is deleted when `empty` goes out of scope, so it has to live until
    // addDirectory has finished.
    if (!empty.isValid())
        co_return fail(ErrorCode::Io, Tr::tr("No empty folder could be made to unpublish the folder."));

    QCoro::Task<Result<bool>> checking = m_daemon.checkKeyExists(keyName);
    const Result<bool> exists = co_await std::move(checking);
    if (!self)
        co_return fail(ErrorCode::Cancelled, QString());
    if (!exists)
        co_return fail(exists.error());
    // Nothing can be published under a key that is gone, so the entry and the versions file are
    // dropped and no later pass tries again. The caller still gets an error, which tells this case
    // from a completed removal.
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
    // Publishing needs the key, so this has to come before removeKey. It makes the name lead to
    // the empty directory instead of the folder's last version.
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
    // A check that failed is treated like a key that is still there: the name stays queued.
    // `!stillThere` must be tested first, as there is no value to read after an error.
    if (!stillThere || *stillThere)
        co_return fail(VorletError::IPFSError, ErrorCode::Node, Tr::tr("The folder's key could not be removed."), keyName);
    removeFromQueue(keyName);
    store.removeVersions(keyName);
    qInfo().noquote() << u"Folder with key id "_s + keyName + u" is unpublished and removed -> "_s + published->name
            + u" "_s + published->value;
    co_return Result<>();
}

void FolderRemovalQueue::processPendingRemovals()
{
    // The caller does not wait: the pass goes on from the event loop after its first suspension.
    QCoro::connect(processPendingRemovalsNow(), this, [] {});
}

QCoro::Task<> FolderRemovalQueue::processPendingRemovalsNow()
{
    QPointer<FolderRemovalQueue> self(this);
    // A copy, because the loop's own calls rewrite the stored list. Names queued during the pass
    // wait for the next one.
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
        // An error is only logged, so one folder that cannot be removed does not keep the
        // following ones from their turn.
        if (!done)
            qInfo().noquote() << u"failed to unpublish folder with key id: "_s + keyName + u", error: "_s
                    + describe(done.error());
    }
}

} // namespace Vorlet::Folders
