/*
 * Keeps the list of published folders in memory and in step with its file, and decides which paths
 * may join it. Loading only returns a list, filtered by the node's keys; the caller hands it to
 * `assign` or `update` to make it current. Changes made through `update` are sorted, announced and
 * then saved. Each folder's bookmark lives in the settings under its key name, apart from the
 * history file, and is written before a new folder enters the list.
 */
#include "publishedfolderlist.h"

#include "folderbookmark.h"
#include "storesupport.h"
#include "tr.h"

#include <ipfs/ipfscommand.h>
#include <ipfs/ipfsdaemon.h>
#include <model/ipfsgateway.h>
#include <model/jsoncoder.h>
#include <model/urlutils.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSettings>

#include <algorithm>

namespace Vorlet::Folders {

using namespace Qt::StringLiterals;
using StoreSupport::describe;
using StoreSupport::settingsKey;

PublishedFolderList::PublishedFolderList(Ipfs::IPFSDaemon &daemon, QString libraryRoot, QObject *parent)
    : QObject(parent)
    , m_daemon(daemon)
    , m_libraryRoot(std::move(libraryRoot))
{
}

QString PublishedFolderList::libraryRoot() const
{
    return m_libraryRoot.isEmpty() ? Model::URLUtils::libraryPath() : m_libraryRoot;
}

PublishedFolderFiles PublishedFolderList::files() const
{
    return PublishedFolderFiles(libraryRoot());
}

// Returns a copy, which stays valid when the list is replaced.
std::optional<VorletPublishedFolder> PublishedFolderList::folder(const QUuid &id) const
{
    for (const VorletPublishedFolder &entry : m_folders) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

// The encoded id is the name of the versions file. The list in memory is not consulted, so this
// also answers for a folder that is not in it.
std::optional<QString> PublishedFolderList::lastPublishedCID(const QUuid &id) const
{
    return files().lastPublishedCID(Model::JSONCoder::encodeUuid(id));
}

QCoro::Task<Result<QList<VorletPublishedFolder>>> PublishedFolderList::loadHistoryFolders()
{
    Result<QList<VorletPublishedFolder>> read = files().loadHistory();
    // A failed or empty read is returned as it is, without asking the node.
    if (!read || read->isEmpty())
        co_return read;
    // One listing of the node's keys for the whole load.
    QCoro::Task<Result<Ipfs::IPFSCommandResult>> listing = m_daemon.runCommand(Ipfs::IPFSCommand({u"key"_s, u"list"_s}));
    const Result<Ipfs::IPFSCommandResult> listed = co_await std::move(listing);
    // Covers both a command that could not be run and one that ended with an error status.
    // Filtering by a missing listing would drop every folder that has been published.
    if (!listed || listed->status != 0) {
        qInfo().noquote() << u"the node's keys could not be listed, every published folder is kept"_s;
        co_return read;
    }
    QSet<QString> keys;
    // The output has one key name on each line; trimming also takes off a carriage return at the
    // end.
    for (const QString &line : QString::fromUtf8(listed->out).trimmed().split(u'\n'))
        keys.insert(line.trimmed());
    // With keys A and B listed, published folders A and C and a never published D, the result is A
    // and D: C has lost its key.
    QList<VorletPublishedFolder> kept;
    for (const VorletPublishedFolder &entry : std::as_const(*read)) {
        // A folder gets its key at its first publish: one never published has none yet.
        if (!entry.isPublished() || keys.contains(entry.keyName()))
            kept.append(entry);
    }
    co_return kept;
}

void PublishedFolderList::assign(QList<VorletPublishedFolder> folders)
{
    // Assigned before the signal, so slots that read `folders()` see the new list. References to
    // single entries do not survive this.
    m_folders = std::move(folders);
    Q_EMIT changed();
}

void PublishedFolderList::update(QList<VorletPublishedFolder> folders)
{
    // Stable, so folders with the same creation time keep the order they came in.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const VorletPublishedFolder &a, const VorletPublishedFolder &b) { return a.created > b.created; });
    assign(std::move(folders));
    save();
}

void PublishedFolderList::save()
{
    // A failed save is only logged: the list in memory stays as it is, and the file lags behind
    // until a later save succeeds.
    if (const Result<> saved = files().saveHistory(m_folders); !saved)
        qInfo().noquote() << u"failed to save published folders: "_s + describe(saved.error());
}

// --- bookmarks ---------------------------------------------------------------------------------

Result<> PublishedFolderList::saveBookmark(const VorletPublishedFolder &folder)
{
    const Result<FolderBookmark> bookmark = FolderBookmark::make(folder.url.toLocalFile());
    if (!bookmark)
        return fail(bookmark.error());
    // Stored under `keyName()`, while resolveBookmark builds its entry from the encoded id. The
    // two must give the same text, or a saved bookmark is not found again.
    QSettings().setValue(settingsKey(bookmarkPrefix, folder.keyName()), QString::fromUtf8(bookmark->toData()));
    return {};
}

void PublishedFolderList::removeBookmark(const VorletPublishedFolder &folder)
{
    QSettings().remove(settingsKey(bookmarkPrefix, folder.keyName()));
}

// Fails when the entry is missing, does not decode or leads nowhere. Without `renew` a stale entry
// is left untouched; with it, a renewal that fails makes the whole call fail.
Result<QString> PublishedFolderList::resolveBookmark(const QUuid &folderID, bool renew, const QUrl &url)
{
    const QString entry = settingsKey(bookmarkPrefix, Model::JSONCoder::encodeUuid(folderID));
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

Result<QString> PublishedFolderList::resolveFolderURL(const VorletPublishedFolder &folder)
{
    return resolveBookmark(folder.id, true, folder.url);
}

// --- adding ------------------------------------------------------------------------------------

static QString md5(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// True when `inner` is `outer` or lies below it; everything lies below "/".
static bool within(const QString &inner, const QString &outer)
{
    // canonicalFilePath gives an empty string for a path that does not exist, so a library or
    // repository not yet made blocks nothing.
    if (outer.isEmpty() || inner.isEmpty())
        return false;
    // Needs its own case: the test below would look for "//" at the start, which no canonical path
    // has.
    if (outer == u"/"_s)
        return true;
    // The added slash keeps siblings apart: "/data/lib/x" lies within "/data/lib", but
    // "/data/lib2" does not.
    return inner == outer || inner.startsWith(outer + u'/');
}

Result<QString> PublishedFolderList::publishablePath(const QString &path) const
{
    // The library and the node's repository hold private keys: never published, not even as
    // part of a folder around them. Decided on the real path, links resolved, at every publish:
    // a folder may have been replaced by a link since it was added.
    const QString real = QFileInfo(path).canonicalFilePath();
    // Must come before the comparisons, since `within` answers false for an empty path and the
    // folder would pass them.
    if (real.isEmpty())
        return fail(ErrorCode::NotFound, Tr::tr("The folder \"%1\" cannot be found.").arg(path), path);
    for (const QString &privateFolder : {QFileInfo(libraryRoot()).canonicalFilePath(),
                                         QFileInfo(Ipfs::IPFSCommand::repoPath()).canonicalFilePath()}) {
        // Tested both ways round. With the library at "/data/lib", the folder "/data" is refused
        // because it holds the library, "/data/lib/x" because it lies inside, and "/data/pics"
        // passes.
        if (within(privateFolder, real) || within(real, privateFolder))
            return fail(ErrorCode::Denied,
                        Tr::tr("This folder holds %1's library or its IPFS node, whose private keys must not be "
                               "published. Choose another folder.")
                            .arg(Model::IPFSGateways::editionName()),
                        real);
    }
    // Reached with "/" only when neither private folder exists; otherwise the loop has already
    // refused it as lying around them.
    if (real == u"/"_s)
        return fail(ErrorCode::Denied, Tr::tr("The whole disk cannot be published. Choose another folder."), real);
    return real;
}

Result<VorletPublishedFolder> PublishedFolderList::addFolderAt(const QString &path)
{
    // cleanPath gives "/a/b/" and "/a/./b" the same form "/a/b", so the comparison below finds
    // them equal.
    const QUrl url = QUrl::fromLocalFile(QDir::cleanPath(path));
    const QString wanted = md5(url.toString(QUrl::FullyEncoded));
    for (const VorletPublishedFolder &entry : std::as_const(m_folders)) {
        if (md5(entry.url.toString(QUrl::FullyEncoded)) == wanted)
            return fail(ErrorCode::Invalid, Tr::tr("Selected folder has already been added."));
    }
    // The real path only decides whether the folder is allowed; the entry keeps the address as it
    // was chosen.
    if (const Result<QString> real = publishablePath(path); !real)
        return fail(real.error());
    VorletPublishedFolder folder{QUuid::createUuid(), url, QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt};
    // Stored before the list changes: if it fails, no folder without a bookmark is left behind.
    if (Result<> saved = saveBookmark(folder); !saved)
        return fail(saved.error());
    QList<VorletPublishedFolder> list = m_folders;
    list.append(folder);
    update(std::move(list));
    return folder;
}

} // namespace Vorlet::Folders
