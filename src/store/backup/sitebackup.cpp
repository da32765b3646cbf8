/*
 * Writes a site into a bundle folder and reads such a bundle back into the library as a site.
 * Export builds the bundle in a hidden folder beside its target and renames it when whole. Import
 * runs its checks first, then takes in the key, copies the public files, the articles and the
 * private files, and saves the records. From the key onwards ImportRollback undoes the work on an
 * early return, until commit is called. The pages are rendered later from the event loop. Both
 * directions use the site's id as the name of the node's key.
 */
#include "sitebackup.h"

#include "bundletree.h"
#include <platform/foldertree.h>
#include <store/tr.h>

#include <model/helpers.h>
#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/urlutils.h>
#include <platform/atomicfile.h>
#include <platform/debugprint.h>
#include <platform/keychainhelper.h>
#include <publish/lifecycle/myarticlelifecycle.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <render/publicnames.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace Vorlet::Store::SiteBackup {

static Q_LOGGING_CATEGORY(lcMyVorlet, "MyVorlet")

using Model::MyArticleModel;
using Model::MyVorletModel;
using Model::MyVorletRecord;

static const QString recordFileName = u"vorlet.json"_s;
static const QString keyFileName = u"vorlet.key"_s;

QString bundleExtension(bool siteExtension)
{
    return siteExtension ? u".site"_s : u".vorlet"_s;
}

QString bundleName(const QString &siteName, bool siteExtension)
{
    // Two sites of the same name get the same bundle name, so exporting the second into the same
    // folder is refused.
    return sanitizedFileName(siteName) + bundleExtension(siteExtension);
}

// Message and detail stay as they are; only the kind changes, so that a failed copy or node
// command reaches the caller as a failed export or import.
static Error withKind(Error error, VorletError kind)
{
    error.kind = kind;
    return error;
}

// --- export ------------------------------------------------------------------------------------

static Result<> writeBundle(const MyVorletModel &site, const QString &folder, const BackupNode &node)
{
    // The order of the steps matters: copyFolder needs `folder` not to exist yet, and the key and
    // the record must come after it to take the place of files the public folder has under their
    // names.
    const BackupMyVorletModel record = BackupMyVorletModel::fromSite(site);
    if (Result<> copied = BundleTree::copyFolder(site.publicBasePath(), folder, BundleTree::Access::UserOnly);
        !copied)
        return copied;
    const QString keyFile = folder + u'/' + keyFileName;
    QFile::remove(keyFile); // a stray file of that name in the public folder
    if (Result<> exported = node.exportKey(site.idString(), keyFile); !exported)
        return exported;
    // The node wrote this file itself, so its mode can be set only afterwards; until then the
    // modes of the folders around it keep other users out.
    if (!QFile::setPermissions(keyFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(ErrorCode::Io, Tr::tr("The exported key could not be made private."), keyFile);
    // Replaces the public site document that came with the copy.
    return writeFileAtomically(folder + u'/' + recordFileName, Model::JSONCoder::encode(record.toJson()),
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

Result<QString> exportBackup(const MyVorletModel &site, const QString &destination, bool quiet,
                             bool siteExtension, const BackupNode &node, const BundleReveal &reveal)
{
    const QString name = bundleName(site.name(), siteExtension);
    const QString bundle = QDir(destination).filePath(name);
    // A name that is taken gets its own error kind, before any work is done. The second test
    // catches a dangling link, for which exists() is false.
    if (QFileInfo(bundle).exists() || QFileInfo(bundle).isSymLink())
        return fail(VorletError::FileExistsError, ErrorCode::Invalid,
                    Tr::tr("\"%1\" exists already.").arg(name), bundle);

    // Failures from here on leave with the kind ExportVorletError, whatever kind they had; the
    // original message also goes to the debug output.
    const auto failed = [](const Error &error) -> Result<QString> {
        debugPrint(u"Export Vorlet error: "_s + error.message
                   + (error.detail.isEmpty() ? QString() : u" ("_s + error.detail + u')'));
        return fail(withKind(error, VorletError::ExportVorletError));
    };
    // Put together under a hidden name beside the bundle (private from the start), renamed
    // when whole: a failed export leaves nothing that blocks the next one.
    QTemporaryDir staging(QDir(destination).filePath(u"."_s + name + u"-XXXXXX"_s));
    if (!staging.isValid())
        return failed(Error{ErrorCode::Io, Tr::tr("The backup could not be written to that folder."),
                            destination + u": "_s + staging.errorString()});
    // The bundle is built under its final name inside the staging folder. The rename takes it out,
    // and the destructor of QTemporaryDir removes what remains, be it an empty folder or a
    // half-made bundle.
    const QString work = staging.filePath(name);
    if (Result<> written = writeBundle(site, work, node); !written)
        return failed(written.error());
    // Looked at again because the copy and the node's command take time, in which something may
    // have appeared under that name. The staging folder lies inside the destination, so the bundle
    // is moved by name and not copied a second time.
    if (QFileInfo(bundle).exists() || !QDir().rename(work, bundle))
        return failed(Error{ErrorCode::Io, Tr::tr("The backup could not be written to that folder."), bundle});

    // An empty `reveal` means the desktop's file viewer. How the showing goes does not affect the
    // result, as the bundle is complete by now.
    if (!quiet)
        (reveal ? reveal : BundleReveal(&revealInFileViewer))(bundle);
    return bundle;
}

void revealInFileViewer(const QString &path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s, u"/org/freedesktop/FileManager1"_s,
                                                       u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Blocks the calling thread for up to 5000 ms. Whatever is not a proper reply, be it a missing
    // service, an error or a timeout, leads to opening the folder around the bundle instead,
    // without a selection.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

// --- import ------------------------------------------------------------------------------------

// The fields of the record that the new site takes; everything else keeps a new site's value.
static MyVorletRecord importedRecord(const MyVorletRecord &r)
{
    // Starts from the values of a new site; the steps below lay the bundle's values over them.
    MyVorletRecord s = Model::newMyVorletRecord(r.id, r.name, r.about, r.ipns, r.created, r.updated,
                                                r.lastPublished, r.templateName);
    // Generic because it serves fields of different types. The presence of a value is tested, not
    // the value itself: a domain that is present but empty replaces the new site's, an absent one
    // leaves it as it is.
    const auto setWhenPresent = [](auto &field, const auto &value) {
        if (value)
            field = value;
    };
    setWhenPresent(s.domain, r.domain);
    setWhenPresent(s.authorName, r.authorName);
    setWhenPresent(s.lastPublishedCID, r.lastPublishedCID);
    // A record without the flag counts as not archived.
    s.archived = r.archived.value_or(false);
    setWhenPresent(s.archivedAt, r.archivedAt);
    setWhenPresent(s.plausibleEnabled, r.plausibleEnabled);
    setWhenPresent(s.plausibleDomain, r.plausibleDomain);
    // A bundle written by exportBackup has no credentials, as fromSite clears them; one that a
    // record does hold is taken over.
    setWhenPresent(s.plausibleAPIKey, r.plausibleAPIKey);
    setWhenPresent(s.plausibleAPIServer, r.plausibleAPIServer);
    setWhenPresent(s.twitterUsername, r.twitterUsername);
    setWhenPresent(s.githubUsername, r.githubUsername);
    setWhenPresent(s.telegramUsername, r.telegramUsername);
    setWhenPresent(s.mastodonUsername, r.mastodonUsername);
    setWhenPresent(s.discordLink, r.discordLink);
    setWhenPresent(s.nodewardEnabled, r.nodewardEnabled);
    setWhenPresent(s.nodewardDomain, r.nodewardDomain);
    setWhenPresent(s.nodewardAPIKey, r.nodewardAPIKey);
    setWhenPresent(s.stasheryEnabled, r.stasheryEnabled);
    setWhenPresent(s.stasheryAPIEndpoint, r.stasheryAPIEndpoint);
    setWhenPresent(s.stasheryPinCID, r.stasheryPinCID);
    setWhenPresent(s.filebaseEnabled, r.filebaseEnabled);
    setWhenPresent(s.filebasePinName, r.filebasePinName);
    setWhenPresent(s.filebaseAPIToken, r.filebaseAPIToken);
    setWhenPresent(s.filebaseRequestID, r.filebaseRequestID);
    setWhenPresent(s.filebasePinCID, r.filebasePinCID);
    setWhenPresent(s.customCodeHeadEnabled, r.customCodeHeadEnabled);
    setWhenPresent(s.customCodeHead, r.customCodeHead);
    setWhenPresent(s.customCodeBodyStartEnabled, r.customCodeBodyStartEnabled);
    setWhenPresent(s.customCodeBodyStart, r.customCodeBodyStart);
    setWhenPresent(s.customCodeBodyEndEnabled, r.customCodeBodyEndEnabled);
    setWhenPresent(s.customCodeBodyEnd, r.customCodeBodyEnd);
    setWhenPresent(s.podcastCategories, r.podcastCategories);
    setWhenPresent(s.podcastLanguage, r.podcastLanguage);
    setWhenPresent(s.podcastExplicit, r.podcastExplicit);
    setWhenPresent(s.juiceboxEnabled, r.juiceboxEnabled);
    setWhenPresent(s.juiceboxProjectID, r.juiceboxProjectID);
    setWhenPresent(s.juiceboxProjectIDGoerli, r.juiceboxProjectIDGoerli);
    // From here on the values are copied without a test, so tags or an aggregation list absent in
    // the bundle are absent in the new site too.
    s.tags = r.tags;
    s.aggregation = r.aggregation;
    s.reuseOriginalID = r.reuseOriginalID;
    s.saveRoundAvatar = r.saveRoundAvatar;
    s.doNotIndex = r.doNotIndex;
    s.prewarmNewPost = r.prewarmNewPost;
    return s;
}

// Gives back the bare unexpected and not a Result, so that one helper serves functions with
// different result types.
static tl::unexpected<Error> importFailure(const QString &message, const QString &detail = {})
{
    return fail(VorletError::ImportVorletError, ErrorCode::Invalid, message, detail);
}

// Every name of the record that becomes part of a path is one safe path component, and no two
// articles share an id (each id names the article's folder).
static Result<> checkNames(const BackupMyVorletModel &backup)
{
    QSet<QUuid> ids;
    QSet<QString> slugs;
    for (const BackupArticleModel &article : backup.articles) {
        const Model::ArticleFields &a = article.record.article;
        const Model::MyArticleFields &m = article.record.own;
        if (a.id.isNull() || ids.contains(a.id))
            return importFailure(Tr::tr("The backup holds two articles with the id %1.")
                                     .arg(Model::JSONCoder::encodeUuid(a.id)));
        ids.insert(a.id);
        // Attachments, video, audio and hero image go into one list, since the same rule for file
        // names holds for each of them.
        QStringList names = a.attachments.value_or(QStringList());
        for (const std::optional<QString> &name : {a.videoFilename, a.audioFilename, m.heroImage})
            if (name)
                names.append(*name);
        // Shared by file names and slugs: the user reads which article and which name, and the
        // reason for the refusal goes into the detail.
        const auto refused = [&a](const QString &name, const Error &error) {
            return importFailure(Tr::tr("The article \"%1\" of the backup names \"%2\", which is not a "
                                        "single file or folder name.").arg(a.title, name),
                                 error.message);
        };
        for (const QString &name : std::as_const(names))
            if (const Result<QString> safe = Model::safeFileName(name); !safe)
                return refused(name, safe.error());
        // An empty slug counts as none, here and in the later steps that use it.
        if (m.slug && !m.slug->isEmpty())
            if (const Result<QString> safe = Model::safePathComponent(*m.slug); !safe)
                return refused(*m.slug, safe.error());
        // The slug becomes a folder beside the site's own files, as the site build makes it.
        if (m.slug && !m.slug->isEmpty()) {
            if (!Render::PublicNames::slugFolderName(*m.slug))
                return importFailure(Tr::tr("The article \"%1\" of the backup has the short name \"%2\", which "
                                            "is taken by the site's own files or articles.").arg(a.title, *m.slug));
            // Both articles would get the same folder, and in restoreArticleFiles the second would
            // remove the first one's copy.
            if (slugs.contains(*m.slug))
                return importFailure(Tr::tr("Two articles of the backup have the short name \"%1\".").arg(*m.slug));
            slugs.insert(*m.slug);
        }
    }
    return {};
}

// Room for the pages and images the site build adds beside the bundle's files.
static constexpr qint64 buildSpareBytes = 64 * 1024 * 1024;

// The library's volume must hold every file of the bundle (a sparse file at its whole length),
// the articles' second copies under their short names, and the build's spare: checked before
// anything is copied, so a bundle too large is refused with nothing half-copied.
static Result<> checkFreeSpace(const QString &bundle, const BackupMyVorletModel &backup)
{
    // A bundle of 100 MiB with one 30 MiB article that has a slug needs 100 + 30 + 64 = 194 MiB,
    // because that article's folder is written twice.
    qint64 needed = BundleTree::copiedSize(bundle) + buildSpareBytes;
    for (const BackupArticleModel &article : backup.articles) {
        const std::optional<QString> &slug = article.record.own.slug;
        if (slug && !slug->isEmpty())
            needed += BundleTree::copiedSize(
                QDir(bundle).filePath(Model::JSONCoder::encodeUuid(article.record.article.id)));
    }
    const QString library = Model::URLUtils::libraryPath();
    const qint64 available = BundleTree::freeSpace(library);
    // When the free space is unknown (-1) the import goes on; a volume that then fills up shows as
    // a failed copy, which the rollback cleans up after.
    if (available < 0 || needed <= available)
        return {};
    const QLocale locale;
    return importFailure(Tr::tr("There is not enough free space to import the site: it needs %1, and %2 are free.")
                             .arg(locale.formattedDataSize(needed), locale.formattedDataSize(available)),
                         library);
}

static Result<BackupMyVorletModel> readBundle(const QString &bundle)
{
    // An unreadable file and a record with bad contents give the same message; the detail carries
    // the difference.
    const Result<QJsonObject> json = Model::JSONCoder::readObjectFile(bundle + u'/' + recordFileName);
    if (!json)
        return importFailure(Tr::tr("The backup's record could not be read."), json.error().detail);
    Result<BackupMyVorletModel> record = BackupMyVorletModel::fromJson(*json);
    if (!record)
        return importFailure(Tr::tr("The backup's record could not be read."), record.error().detail);
    return record;
}

// Undoes what a failed import made: the folders it made (the site's two and any missing parents),
// and the key and its secret-store copy when the import put them there.
class ImportRollback final
{
public:
    // Only a reference to the node is kept, so the node has to outlive this object.
    ImportRollback(const BackupNode &node, QString keyName) : m_node(node), m_keyName(std::move(keyName)) {}
    ~ImportRollback()
    {
        // Without a commit the destructor does the undoing, so an early return in importBackup
        // needs no cleanup code of its own.
        if (m_committed)
            return;
        // A recorded folder may never have been made, or may lie inside one that is gone already,
        // so the outcome of a removal is ignored.
        for (const QString &folder : std::as_const(m_folders))
            (void)FolderTree::remove(folder);
        // Only a key that this import gave to the node is removed; one the node held before stays.
        if (m_importedKey)
            m_node.removeKey(m_keyName);
        if (m_storedKeychainItem) {
            // A destructor has nobody to return an error to, so a copy that cannot be removed is
            // only logged.
            if (const Result<> removed = KeychainHelper::shared().remove(m_keyName); !removed)
                qCWarning(lcMyVorlet).noquote() << "The key copy stays in the secret store:" << removed.error().detail;
        }
    }
    // A copy of this object would undo the same work a second time.
    Q_DISABLE_COPY_MOVE(ImportRollback)

    void madeFolder(const QString &folder) { m_folders.append(folder); }
    void importedKey() { m_importedKey = true; }
    void storedKeychainItem() { m_storedKeychainItem = true; }
    // To be called once the last step that can fail is done; after it the destructor leaves
    // everything in place.
    void commit() { m_committed = true; }

private:
    const BackupNode &m_node;
    QString m_keyName;
    QStringList m_folders;
    bool m_importedKey = false;
    bool m_storedKeychainItem = false;
    bool m_committed = false;
};

// The node holds the site's key under its id afterwards, and that key is the site's IPNS name.
static Result<> ensureKey(const BackupNode &node, const QString &keyName, const QString &ipns,
                          const QString &keyFile, ImportRollback &rollback)
{
    // A key under this name is not overwritten: the same key is used as it stands, and a different
    // one ends the import. Only when the node has none is the bundle's key taken in.
    const Result<std::optional<QString>> held = node.keyId(keyName);
    if (!held)
        return fail(held.error());
    if (*held) {
        if (**held == ipns)
            return {}; // the same key is there already
        return fail(VorletError::IPFSError, ErrorCode::Node,
                    Tr::tr("The IPFS node already holds a different key for this site."),
                    keyName + u": "_s + **held + u" is not "_s + ipns);
    }
    if (Result<> imported = node.importKey(keyName, keyFile); !imported)
        return imported;
    // Noted before the key is compared, so that a key which turns out to be the wrong one is taken
    // out of the node again.
    rollback.importedKey();
    // Which IPNS name the key file stands for is learned only by listing the node's keys once the
    // key is in.
    const Result<std::optional<QString>> now = node.keyId(keyName);
    if (!now)
        return fail(now.error());
    // An optional without a value is unequal to the name as well, so a key missing from the list
    // fails here too, with "no key" in the detail.
    if (*now != ipns)
        return fail(VorletError::IPFSError, ErrorCode::Node,
                    Tr::tr("The key in the backup does not belong to the site's IPNS name."),
                    keyName + u": "_s + now->value_or(u"no key"_s) + u" is not "_s + ipns);
    return {};
}

// Makes `path` with its missing parents, the topmost of which the rollback removes again.
static Result<> makePath(const QString &path, VorletError kind, ImportRollback &rollback)
{
    // Climbs as long as the parent is missing. For /lib/My/X with only /lib present, `top` ends as
    // /lib/My, and removing that takes X along; removing X alone would leave an empty parent
    // behind.
    QString top = QDir::cleanPath(path);
    for (QString parent = QFileInfo(top).absolutePath(); !QFileInfo::exists(parent) && parent != top;
         parent = QFileInfo(top).absolutePath())
        top = parent;
    // A folder that was there before is not recorded, as the rollback would delete what it held. A
    // missing one is recorded before it is made, so a creation that stops halfway is undone too.
    if (!QFileInfo::exists(top))
        rollback.madeFolder(top);
    if (Vorlet::Model::URLUtils::makeFolder(path) && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                               | QFileDevice::ExeOwner))
        return {};
    return fail(kind, ErrorCode::Io, Tr::tr("A folder of the imported site could not be created."), path);
}

// Copies one entry of the bundle when it is there.
static Result<> copyIfPresent(const QString &from, const QString &to, VorletError kind)
{
    const QFileInfo source(from);
    // An entry the bundle lacks is no failure, since a site may well have no avatar or cover art.
    if (!source.exists())
        return {};
    // Our own modes, never the bundle's.
    const Result<> copied = source.isDir() ? BundleTree::copyFolder(from, to, BundleTree::Access::UserOnly)
                                           : BundleTree::copyFile(from, to, BundleTree::Access::UserOnly);
    // The caller's kind replaces the copy's own, so a failure among the public files can be told
    // from one among the private files.
    if (!copied)
        return fail(withKind(copied.error(), kind));
    return {};
}

// Each entry of the bundle that is there, copied to its place in the library.
using BundleEntries = QList<std::pair<QString, QString>>;
// Each pair holds the name inside the bundle and then the full target path. The first failure ends
// the loop; what was copied before it is left to the rollback.
static Result<> copyEntries(const QString &bundle, const BundleEntries &entries, VorletError kind)
{
    for (const auto &[entry, target] : entries)
        if (Result<> copied = copyIfPresent(bundle + u'/' + entry, target, kind); !copied)
            return copied;
    return {};
}

static QImage imageAt(const QString &path)
{
    // A missing file and one that cannot be read as a picture both give a null image.
    return QFileInfo::exists(path) ? QImage(path) : QImage();
}

// The article of `record` with its public folder copied from the bundle's folder named by its
// id; nothing when the bundle has no such folder, an error when the copy fails.
static Result<MyArticleModel *> restoreArticleFiles(const BackupArticleModel &record, const QString &bundlePath,
                                                    MyVorletModel &site)
{
    // The folder name is made from the parsed id and not from text in the record, so it is one
    // path component in the fixed form of a UUID.
    const QString id = Model::JSONCoder::encodeUuid(record.record.article.id);
    const QString source = QDir(bundlePath).filePath(id);
    // An article whose folder is missing is skipped with a debug note, and the import goes on
    // without it.
    if (!QFileInfo(source).isDir()) {
        debugPrint(u"Article "_s + QUrl::fromLocalFile(source).toString() + u" does not exist"_s);
        return nullptr;
    }
    // Every field of the record, the hero image, star, pin and original post included.
    Model::MyArticleRecord fields = record.record;
    // The backup record keeps a missing kind absent, so the default is chosen only here, where a
    // real article is made.
    if (!fields.own.articleType)
        fields.own.articleType = Model::ArticleType::Blog;
    // Held by a unique_ptr until the end, so the error returns below free the article.
    auto article = std::make_unique<MyArticleModel>(fields);
    article->setVorlet(&site);
    const QString target = article->publicBasePath();
    if (Result<> copied = BundleTree::copyFolder(source, target, BundleTree::Access::UserOnly); !copied) {
        debugPrint(u"Error copying article "_s + QUrl::fromLocalFile(source).toString() + u" to "_s
                   + QUrl::fromLocalFile(target).toString() + u": "_s + copied.error().message + u' '
                   + copied.error().detail);
        return importFailure(Tr::tr("The article \"%1\" could not be copied from the backup.").arg(article->title()),
                             copied.error().detail);
    }
    const std::optional<QString> slug = article->fields().slug;
    if (slug && !slug->isEmpty()) {
        // An article with a slug has its files twice in the public folder, once under its id and
        // once under the slug. checkNames has already refused slugs that give no folder name here.
        if (const std::optional<QString> name = Render::PublicNames::slugFolderName(*slug)) {
            const QString slugFolder = site.publicBasePath() + u'/' + *name;
            const QFileInfo existing(slugFolder);
            // copyFolder refuses a destination that exists, so whatever is there goes first. A
            // link to a folder has to take the second branch, where QFile::remove deletes the link
            // itself and not the folder it points to.
            if (existing.isDir() && !existing.isSymLink())
                (void)FolderTree::remove(slugFolder);
            else if (existing.exists() || existing.isSymLink())
                QFile::remove(slugFolder);
            if (Result<> copied = BundleTree::copyFolder(target, slugFolder, BundleTree::Access::UserOnly); !copied)
                return importFailure(Tr::tr("The article \"%1\" could not be copied from the backup.").arg(article->title()),
                                     copied.error().detail);
        }
    }
    // As a loaded article: the grid picture that came with it is its tile's picture.
    if (QFileInfo::exists(target + u"/_grid.png"_s))
        article->setHasHeroGrid(true);
    // Ownership passes to the caller, which has to delete the article or give it to the site.
    return article.release();
}

MyArticleModel *restoreArticle(const BackupArticleModel &record, const QString &bundlePath, MyVorletModel &site)
{
    // A missing folder and a failed copy both come out as null here. importBackup calls the inner
    // function instead, as it skips the first and gives up on the second.
    return restoreArticleFiles(record, bundlePath, site).value_or(nullptr);
}

Result<MyVorletModel *> importBackup(const QString &bundlePath, bool siteExtension,
                                     const QList<MyVorletModel *> &myVorlets, const SiteRender &render,
                                     const BackupNode &node)
{
    // Cleaning also takes off a trailing slash; "/a/b.vorlet/" would otherwise have an empty file
    // name and fail the test of the extension.
    const QString bundle = QDir::cleanPath(bundlePath);
    // The comparison is case-sensitive, so "Blog.VORLET" is refused.
    if (!QFileInfo(bundle).fileName().endsWith(bundleExtension(siteExtension)))
        return fail(VorletError::ImportUnsupportedFileTypeError, ErrorCode::Unsupported,
                    Tr::tr("This is not a site backup: its name does not end in \"%1\".")
                        .arg(bundleExtension(siteExtension)),
                    bundle);
    qCInfo(lcMyVorlet, "Importing backup from %s", qUtf8Printable(bundle));

    const QString recordFile = bundle + u'/' + recordFileName;
    const QString keyFile = bundle + u'/' + keyFileName;
    // Tested before the record is read, since without its key the site could not be published
    // under its IPNS name.
    if (!QFileInfo(recordFile).isFile() || !QFileInfo(keyFile).isFile()) {
        qCInfo(lcMyVorlet, "Vorlet backup is missing private key for publishing IPNS, abort");
        return importFailure(Tr::tr("The backup lacks the site's record or its key."), bundle);
    }
    const Result<BackupMyVorletModel> read = readBundle(bundle);
    if (!read)
        return fail(read.error());
    const BackupMyVorletModel &backup = *read;
    const QString id = Model::JSONCoder::encodeUuid(backup.site.id);
    qCInfo(lcMyVorlet, "Loaded backup vorlet info with id %s", qUtf8Printable(id));

    // A site of that id in the store, or an archived one with its folder in the library.
    const bool inStore = std::any_of(myVorlets.cbegin(), myVorlets.cend(),
                                     [&](const MyVorletModel *site) { return site->id() == backup.site.id; });
    const QString privateFolder = Model::URLUtils::libraryPath() + u"/My/"_s + id; // nothing created
    // The folder is tested besides the list, as a site can be on disk without being among
    // `myVorlets`. A dangling link at that path counts as taken too.
    if (inStore || QFileInfo(privateFolder).exists() || QFileInfo(privateFolder).isSymLink()) {
        qCInfo(lcMyVorlet, "Vorlet with id %s already exists, abort", qUtf8Printable(id));
        return fail(VorletError::VorletExistsError, ErrorCode::Invalid,
                    Tr::tr("The site \"%1\" is in the library already.").arg(backup.site.name), id);
    }
    // This check and the next two change nothing on disk or in the node, so a refusal up to here
    // needs no undoing.
    if (Result<> plain = BundleTree::checkPlainEntries(bundle); !plain)
        return fail(withKind(plain.error(), VorletError::ImportVorletError));
    if (Result<> names = checkNames(backup); !names)
        return fail(names.error());
    if (Result<> room = checkFreeSpace(bundle, backup); !room)
        return fail(room.error());

    // From here on an early return undoes the work. Being declared before `site`, this object is
    // destroyed after it, so the folders are removed once the model is gone.
    ImportRollback rollback(node, id);
    // The key comes before the files, so a bundle whose key does not fit the site's IPNS name is
    // turned away with nothing copied.
    if (Result<> key = ensureKey(node, id, backup.site.ipns, keyFile, rollback); !key)
        return fail(key.error());
    KeychainHelper &keychain = KeychainHelper::shared();
    // Asked before the export, because afterwards an item that was there already could not be told
    // from one this import stored, and the rollback may delete only the latter.
    const bool hadKeychainItem = keychain.exists(id);
    // A failure is logged and the import goes on, since the node itself has the key by now.
    if (Result<> copied = node.exportKeyToKeychain(id); !copied)
        qCWarning(lcMyVorlet, "Could not copy the key of %s to the secret store: %s", qUtf8Printable(id),
                  qUtf8Printable(copied.error().detail));
    else if (!hadKeychainItem)
        rollback.storedKeychainItem();

    auto site = std::make_unique<MyVorletModel>(importedRecord(backup.site));
    const QString publicFolder = site->publicBasePath();
    // The site is not in the library, as tested above, so a public folder under its id is a
    // leftover. It has to go, or its old files would mix with the bundle's; the rollback does not
    // bring it back.
    if (QFileInfo(publicFolder).exists() && !FolderTree::remove(publicFolder))
        return fail(VorletError::PersistenceError, ErrorCode::Io,
                    Tr::tr("An earlier public folder of the site could not be removed."), publicFolder);
    qCInfo(lcMyVorlet, "Copying assets from backup vorlet %s", qUtf8Printable(id));
    // Recorded apart from makePath, which notes only the topmost missing folder and nothing at all
    // for a path that exists.
    rollback.madeFolder(publicFolder);
    if (Result<> made = makePath(publicFolder, VorletError::ImportVorletError, rollback); !made)
        return fail(made.error());
    // Only the entries named here, and later the articles' folders, go from the bundle into the
    // public folder. The site's key is not among them and has to stay out, as this folder is what
    // gets published.
    const BundleEntries publicEntries{
        {u"assets"_s, site->publicAssetsPath()},
        {u"index.html"_s, site->publicIndexPath()},
        {u"templateSettings.json"_s, site->publicTemplateSettingsPath()},
        {u"avatar.png"_s, site->publicAvatarPath()},
        {u"podcastCoverArt.png"_s, site->publicPodcastCoverArtPath()},
    };
    if (Result<> copied = copyEntries(bundle, publicEntries, VorletError::ImportVorletError); !copied)
        return fail(copied.error());
    qCInfo(lcMyVorlet, "Assets copied from backup vorlet %s", qUtf8Printable(id));

    site->setAvatar(imageAt(site->avatarPath()));
    site->setPodcastCoverArt(imageAt(site->podcastCoverArtPath()));
    // A backup record has no drafts, so the list is set to empty.
    site->setDrafts(QList<QObject *>());
    qCInfo(lcMyVorlet, "Found %lld backup articles from backup vorlet %s",
           static_cast<long long>(backup.articles.size()), qUtf8Printable(id));
    QList<MyArticleModel *> articles;
    for (const BackupArticleModel &record : backup.articles) {
        Result<MyArticleModel *> article = restoreArticleFiles(record, bundle, *site);
        if (!article) {
            // The articles restored so far are not in the site's list yet, so they are deleted
            // here by hand.
            qDeleteAll(articles);
            return fail(article.error()); // nothing of the import stays: the rollback removes it
        }
        // Null stands for an article whose folder the bundle lacks. The list can therefore be
        // shorter than the backup's, but it keeps the same order.
        if (*article)
            articles.append(*article);
    }
    site->setArticles(articles);
    qCInfo(lcMyVorlet, "Regenerated %lld articles from backup articles for backup vorlet %s",
           static_cast<long long>(articles.size()), qUtf8Printable(id));

    // Recorded here as well, because makePath would note nothing if the folder exists by the time
    // it is called.
    rollback.madeFolder(site->basePath());
    for (const QString &folder : {site->basePath(), site->articlesPath(), site->draftsPath(), site->articleDraftsPath()})
        if (Result<> made = makePath(folder, VorletError::PersistenceError, rollback); !made)
            return fail(made.error());
    // These three entries are kept twice: in the public folder, copied above, and here among the
    // site's private files.
    const BundleEntries privateEntries{
        {u"avatar.png"_s, site->avatarPath()},
        {u"podcastCoverArt.png"_s, site->podcastCoverArtPath()},
        {u"templateSettings.json"_s, site->templateSettingsPath()},
    };
    if (Result<> copied = copyEntries(bundle, privateEntries, VorletError::PersistenceError); !copied)
        return fail(copied.error());
    // The pictures are read from the private files, which have been there only since the copy just
    // above.
    site->setAvatar(imageAt(site->avatarPath()));
    site->setPodcastCoverArt(imageAt(site->podcastCoverArtPath()));

    qCInfo(lcMyVorlet, "Saving imported vorlet %s", qUtf8Printable(id));
    // Both saves come before the commit, so a single article that cannot be saved takes the whole
    // import back.
    if (Result<> saved = Publish::saveMyVorlet(*site); !saved)
        return fail(saved.error());
    for (const MyArticleModel *article : std::as_const(articles))
        if (Result<> saved = Publish::saveMyArticle(*article); !saved)
            return fail(saved.error());

    // Nothing after this can fail the import; the pages are made later, and an error there is only
    // logged.
    rollback.commit();
    // The caller owns the site from here on.
    MyVorletModel *imported = site.release();
    renderImportedSite(imported, render);
    return imported;
}

// The parameters are taken by value because the coroutine may go on after the timer's lambda and
// its captures are gone. The id comes along as text, so an error can be logged without touching a
// site that was deleted during the wait.
static QCoro::Task<> renderAndLog(QPointer<MyVorletModel> site, SiteRender render, QString id)
{
    // The QPointer is null once the site has been deleted, and then there is nothing to render.
    if (!site)
        co_return;
    const Result<> rendered = co_await render(site.data());
    if (!rendered)
        qCCritical(lcMyVorlet, "Error creating vorlet public info %s: %s", qUtf8Printable(id),
                   qUtf8Printable(rendered.error().message + u' ' + rendered.error().detail));
}

void renderImportedSite(MyVorletModel *site, const SiteRender &render)
{
    // Without a render function the site keeps the files that were copied from the bundle.
    if (!site || !render)
        return;
    // After the caller has the site: it puts it into the store before the pages are made.
    QTimer::singleShot(0, site, [site, render] {
        // The site is also the timer's context object, so this call is dropped when the site is
        // deleted before the event loop reaches it. The task is not awaited, which is why a
        // failure shows only in the log.
        renderAndLog(QPointer<MyVorletModel>(site), render, site->idString());
    });
}

} // namespace Vorlet::Store::SiteBackup
