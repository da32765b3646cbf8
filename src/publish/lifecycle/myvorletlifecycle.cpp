/*
 * Creates, loads, saves and deletes whole sites: their folders, record, key, credentials, drafts
 * and articles. Creation makes the key first, since the record needs its IPNS name, and undoes its
 * steps when a later required one fails. Loading checks the record against its folder, repairs
 * what an interrupted send or rebuild left, and only then lists and loads the contents; a bad
 * article is left out, while an unreadable folder fails the site. Deletion removes the folders
 * before it returns and leaves the key and the secrets to a coroutine that runs on. Created and
 * loaded sites are raw pointers the caller takes over.
 */
#include "myvorletlifecycle.h"

#include <platform/foldertree.h>
#include <publish/debugline.h>
#include <publish/interruptedsends.h>
#include "myarticlelifecycle.h"

#include <model/urlutils.h>
#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <platform/keychainhelper.h>
#include <platform/loadproblems.h>
#include <platform/plainfile.h>
#include <platform/recordjournal.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

namespace Vorlet::Publish {

static Q_LOGGING_CATEGORY(lcMyVorlet, "MyVorlet")

static Result<> removeFolder(const QString &path)
{
    QDir dir(path);
    // This lets deleteMyVorlet() be called again after it removed one folder and failed on the
    // other.
    if (!dir.exists())
        return {}; // already gone: nothing left to remove
    if (!FolderTree::remove(path))
        return fail(VorletError::PersistenceError, ErrorCode::Io,
                    u"The site's folder could not be removed."_s, path);
    return {};
}

// Takes back what a creation that failed part-way had made: the site's folders and its key in
// the node (the secret store has no copy yet). Awaited, so the caller's alert comes after.
static QCoro::Task<> abandonNewSite(std::unique_ptr<MyVorletModel> site, std::shared_ptr<PublishingNode> node)
{
    // A folder that cannot be removed is only logged, so the key is still removed and the caller
    // still reports the error that ended the creation. The model itself is deleted with this
    // coroutine's parameters.
    for (const QString &folder : {site->basePath(), site->publicBasePath()}) {
        if (const Result<> removed = removeFolder(folder); !removed)
            qCWarning(lcMyVorlet).noquote() << "A folder of the site that could not be made stays:" << folder;
    }
    co_await node->removeKey(site->idString());
}

// Each step relies on the one before: the record needs the key's IPNS name, the folders need the
// model's paths, and the assets need the folders. The parameters are values because the coroutine
// outlives the call that starts it.
QCoro::Task<Result<MyVorletModel *>> createMyVorlet(QString name, QString about, QString templateName,
                                                    std::shared_ptr<PublishingNode> node,
                                                    CopyTemplateAssets copyTemplateAssets)
{
    // Without a way to copy the template's assets the template cannot be checked: nothing is made.
    if (!copyTemplateAssets)
        co_return fail(VorletError::MissingTemplateError, ErrorCode::NotFound,
                       u"The template \"%1\" is missing."_s.arg(templateName));
    const QUuid id = QUuid::createUuid();
    const QString keyName = JSONCoder::encodeUuid(id);
    // A failure here needs no cleanup, as no model or folder exists yet.
    const Result<QString> ipns = co_await node->generateKey(keyName);
    if (!ipns)
        co_return fail(ipns.error());

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Held raw until the end, so each failure below has to hand it to abandonNewSite(), which
    // deletes it.
    auto *site = new MyVorletModel(newMyVorletRecord(id, name, about, *ipns, now, now, std::nullopt,
                                                     templateName));
    site->setDrafts(QList<QObject *>());
    site->setArticles(QList<MyArticleModel *>());

    for (const QString &folder : {site->basePath(), site->articlesPath(), site->draftsPath(),
                                  site->articleDraftsPath(), site->publicBasePath()}) {
        if (!Vorlet::Model::URLUtils::makeFolder(folder)) {
            co_await abandonNewSite(std::unique_ptr<MyVorletModel>(site), node);
            co_return fail(VorletError::PersistenceError, ErrorCode::Io,
                           u"The folders of the new site could not be made."_s, folder);
        }
    }
    if (Result<> copied = copyTemplateAssets(*site); !copied) {
        co_await abandonNewSite(std::unique_ptr<MyVorletModel>(site), node);
        co_return fail(copied.error());
    }
    // This failure does not undo the site: the node still holds the key made above, and only the
    // copy is lacking.
    if (const Result<> exported = co_await node->exportKeyToKeychain(keyName); !exported)
        qCWarning(lcMyVorlet).noquote() << "The key of the new site was not copied to the secret store:"
                                        << exported.error().detail;
    co_return site;
}

// The entries of a site's subfolder. A missing folder is logged and counts as empty, so the
// site still loads; one that exists but cannot be read fails the site, which is then left out
// rather than shown (and later published) without its articles.
static Result<QFileInfoList> listFolder(const QString &path, QDir::Filters filters)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        qCWarning(lcMyVorlet).noquote() << "Folder missing, taken as empty:" << path;
        return QFileInfoList();
    }
    // entryInfoList() gives an empty list for a folder it cannot read, which would look like a
    // site without articles, so access is checked first. On Unix a folder without execute
    // permission can list names but not open what they name.
    if (!info.isDir() || !info.isReadable() || !info.isExecutable())
        return fail(VorletError::PersistenceError, ErrorCode::Io,
                    u"A folder of the site could not be read."_s, path);
    return QDir(path).entryInfoList(filters | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// The image of a file of the site, or none; a FIFO or device there is not opened.
static QImage siteImage(const QString &path)
{
    // A missing file, a failed read and bytes that are no image all end in a null QImage, so a
    // damaged picture does not keep the site from loading.
    if (!PlainFile::exists(path))
        return {};
    const Result<QByteArray> bytes = PlainFile::read(path);
    return bytes ? QImage::fromData(*bytes) : QImage();
}

Result<MyVorletModel *> loadMyVorlet(const QString &folder, const DraftLoader &loadDraft,
                                     const ArticleDraftLoader &loadArticleDraft, bool readCredentials)
{
    const QUuid folderId = JSONCoder::uuidFromString(QFileInfo(folder).fileName());
    if (folderId.isNull())
        return fail(VorletError::PersistenceError, ErrorCode::Invalid,
                    u"The folder is not a site folder."_s, folder);
    Result<MyVorletRecord> record = loadMyVorletRecord(folder + u"/vorlet.json"_s);
    if (!record)
        return fail(record.error());
    // A site folder copied under another id would otherwise load as a second site with the first
    // one's id, and the calls below take their paths from the model made from this record.
    if (record->id != folderId)
        return fail(VorletError::PersistenceError, ErrorCode::Invalid,
                    u"The site record does not belong to its folder."_s, folder);
    // Has to happen before the record is moved into the model.
    if (readCredentials)
        restoreCredentials(*record);

    // The two repairs that follow must come before the folders are listed, so that the articles
    // are read from what they put right.
    auto site = std::make_unique<MyVorletModel>(std::move(*record));
    // A send cut off by a crash or a kill left its folders: the post is as before the send,
    // and its draft is still there.
    recoverInterruptedSends(site->publicBasePath(), site->articlesPath());
    // A rebuild that a power cut ended may have left records the disk did not keep whole.
    if (const int mended = RecordJournal::recover(site->articlesPath()); mended > 0)
        qCWarning(lcMyVorlet).noquote() << "Records mended from their journal:" << mended << site->articlesPath();
    site->setAvatar(siteImage(site->avatarPath()));
    site->setPodcastCoverArt(siteImage(site->podcastCoverArtPath()));

    // Both folders are listed before the first draft or article is loaded. An early return
    // therefore leaves no loaded objects behind, and the unique_ptr deletes the site.
    const Result<QFileInfoList> draftFolders = listFolder(site->draftsPath(), QDir::Dirs);
    if (!draftFolders)
        return fail(draftFolders.error());
    // Special files too, so that each one is reported as skipped.
    const Result<QFileInfoList> entries = listFolder(folder + u"/Articles"_s, QDir::Files | QDir::Dirs | QDir::System);
    if (!entries)
        return fail(entries.error());
    printDebugLine(u"Loading Vorlet "_s + site->name() + u" drafts from "_s
                   + QString::number(draftFolders->size()) + u" directories"_s);
    QList<QObject *> drafts;
    if (loadDraft) {
        // A draft that fails to load or comes back null is left out without a log line.
        for (const QFileInfo &draftFolder : *draftFolders)
            if (Result<QObject *> draft = loadDraft(draftFolder.filePath(), *site); draft && *draft)
                drafts.append(*draft);
    }
    site->setDrafts(drafts);

    QList<MyArticleModel *> articles;
    for (const QFileInfo &entry : *entries) {
        // Only a folder is passed over; a plain file named "Drafts" goes on to loadMyArticle()
        // like the other entries.
        if (entry.fileName() == u"Drafts"_s && entry.isDir())
            continue; // the articles' drafts, loaded with each article
        if (Result<MyArticleModel *> article = loadMyArticle(entry.filePath(), *site, loadArticleDraft); article)
            articles.append(*article);
        else {
            qCWarning(lcMyVorlet).noquote() << "Article skipped:" << entry.filePath() << "-"
                                            << article.error().message << article.error().detail;
            // Every skipped entry is logged, but only one named like a record is reported as a
            // load problem: "<id>.json" is, a stray "notes.txt" is not.
            if (entry.suffix() == u"json"_s && !JSONCoder::uuidFromString(entry.completeBaseName()).isNull())
                LoadProblems::report(u"the article \"%1\" of the site \"%2\" (%3)"_s.arg(
                    entry.fileName(), site->name(), article.error().message));
        }
    }
    sortMyArticles(articles);
    site->setArticles(articles);
    // A missing or damaged "ops.json" does not fail the site, since loadOps() gives no result and
    // only logs.
    loadOps(*site);
    return site.release();
}

// Passes no loader for the articles' edit drafts, so those stay unloaded. The sites are read one
// after another on the calling thread, which keeps the secret store to one reader here. Hidden
// folders are not listed, and a missing root gives an empty list.
QList<MyVorletModel *> loadMyVorlets(const QString &myRoot, const DraftLoader &loadDraft)
{
    QList<MyVorletModel *> sites;
    for (const QFileInfo &folder : QDir(myRoot).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        Result<MyVorletModel *> site = loadMyVorlet(folder.filePath(), loadDraft);
        if (site)
            sites.append(*site);
        else
            qCWarning(lcMyVorlet).noquote() << "Site not loaded:" << folder.filePath() << "-"
                                            << site.error().message << site.error().detail;
    }
    return sites;
}

Result<> saveMyVorlet(const MyVorletModel &site)
{
    return saveMyVorletRecordWithCredentials(site.record(), site.recordPath());
}

// Takes values and a shared_ptr because it runs on after deleteMyVorlet() has returned, when the
// site may be gone.
static QCoro::Task<> removeSiteKey(std::shared_ptr<PublishingNode> node, QString keyName, QUuid siteId)
{
    co_await node->removeKey(keyName);
    KeychainHelper &keychain = KeychainHelper::shared();
    QStringList accounts{keyName};
    // With the key's own account this makes four removals. A secret stored under a field not named
    // here would stay in the store, so a new credential field belongs in this list too.
    for (const QString &field : {u"plausibleAPIKey"_s, u"nodewardAPIKey"_s, u"filebaseAPIToken"_s})
        accounts.append(credentialAccount(siteId, field));
    // One failed removal is logged and the loop goes on to the next account.
    for (const QString &account : std::as_const(accounts)) {
        const Result<> removed = co_await keychain.removeAsync(account);
        if (!removed)
            qCWarning(lcMyVorlet).noquote() << "The deleted site's secret stays in the secret store:"
                                            << removed.error().detail;
    }
}

// The key and the secrets go only once both folders are gone. If the public folder fails, the
// private one has already been removed but the key is kept, and a second call can finish the work.
// The model is not deleted here.
Result<> deleteMyVorlet(MyVorletModel &site, std::shared_ptr<PublishingNode> node)
{
    if (Result<> removed = removeFolder(site.basePath()); !removed)
        return removed;
    if (Result<> removed = removeFolder(site.publicBasePath()); !removed)
        return removed;
    removeSiteKey(node, site.idString(), site.id()); // runs on; nobody waits for it
    return {};
}

void loadOps(MyVorletModel &site)
{
    const Result<QJsonObject> json = JSONCoder::readObjectFile(site.basePath() + u"/ops.json"_s);
    if (!json) {
        printDebugLine(u"failed to load ops from file: "_s + json.error().message);
        return;
    }
    // Filled apart from the site and handed over once every date has been decoded: with three
    // entries and a bad second one, the first is dropped too and the site keeps the operations it
    // had.
    QMap<QString, QDateTime> ops;
    for (auto it = json->constBegin(); it != json->constEnd(); ++it) {
        const Result<QDateTime> date = JSONCoder::decodeDate(it.value());
        if (!date) {
            printDebugLine(u"failed to load ops from file: "_s + date.error().message);
            return;
        }
        ops.insert(it.key(), *date);
    }
    site.ops() = ops;
}

} // namespace Vorlet::Publish
