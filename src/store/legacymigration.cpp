/*
 * Turns an older database, its avatars, rendered site folders and templates into the library's
 * folders and JSON files. run() drives it: isMigrationNeeded() decides whether to start, three
 * steps each return a failure count, and only a sum of zero sets the done flag and loads the
 * store. saveVorlets() reads rows through LegacyStore, passes them to the static conversion
 * functions and writes the JSON they return. The steps share nothing but the paths, and each can
 * be repeated: JSON and avatars are written anew, while templates already present are left alone.
 */
#include "legacymigration.h"

#include <store/backup/bundletree.h>
#include "vorletstore.h"

#include <model/jsoncoder.h>
#include <model/myarticlerecord.h>
#include <model/myvorletrecord.h>
#include <model/urlutils.h>
#include <platform/atomicfile.h>
#include <render/htmltext.h>
#include <platform/standardfolders.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace Vorlet::Store {

static Q_LOGGING_CATEGORY(lcSaver, "Saver")

using Model::JSONCoder::encodeDate;
using Model::JSONCoder::encodeUuid;

LegacyPaths LegacyPaths::defaults()
{
    return {StandardFolders::applicationSupportPath(), StandardFolders::documentsPath(), Model::URLUtils::libraryPath()};
}

LegacyMigration::LegacyMigration(LegacyPaths paths) : m_paths(std::move(paths)) {}

QString LegacyMigration::legacyStorePath() const
{
    return m_paths.applicationSupport + u"/Vorlet/Vorlet.sqlite"_s;
}

// The old site folder is named by the id in the same encoding as the new folders. It is the source
// of both avatar.png and the copy under "Public".
QString LegacyMigration::legacySiteFolder(const QUuid &id) const
{
    return m_paths.applicationSupport + u"/vorlets/"_s + encodeUuid(id);
}

bool LegacyMigration::isMigrationNeeded() const
{
    const QString store = legacyStorePath();
    // Checked before the flag: without a database there is nothing to convert, whatever the flag
    // says, and run() then leaves the flag untouched.
    if (!QFileInfo::exists(store)) {
        qCInfo(lcSaver, "no legacy Core Data container found");
        return false;
    }
    qCInfo(lcSaver, "found legacy Core Data container at %s", qUtf8Printable(store));
    const QVariant flag = QSettings().value(doneKey);
    if (flag.typeId() == QMetaType::Bool) {
        if (flag.toBool()) {
            qCInfo(lcSaver, "migration has done previously, nothing to do now");
            return false;
        }
        qCInfo(lcSaver, "migration for legacy Core Data container is needed");
        return true;
    }
    qCInfo(lcSaver, "no CoreDataMigrationDone flag found, migration for legacy Core Data container is needed");
    return true;
}

void LegacyMigration::setMigrationDone(bool done) const
{
    qCInfo(lcSaver, "set migration done flag to %d", int(done));
    QSettings().setValue(doneKey, done);
}

// --- conversions -----------------------------------------------------------------------------

std::optional<QJsonObject> LegacyMigration::myVorletRecord(const LegacyVorlet &v)
{
    // These three have no sensible substitute, so one that is absent gives no record. Only absence
    // counts: an empty name still passes.
    if (!v.id || !v.name || !v.ipns)
        return std::nullopt;
    // The dates fall back in a chain: no creation date means now, and no update date means the
    // creation date. A site created on 1 March without an update date is thus written as updated
    // on 1 March. The publish date has no fallback and stays absent.
    const QDateTime created = v.created.value_or(QDateTime::currentDateTimeUtc());
    const Model::MyVorletRecord record =
        Model::newMyVorletRecord(*v.id, *v.name, v.about.value_or(QString()), *v.ipns, created,
                                 v.lastUpdated.value_or(created), v.lastPublished, v.templateName.value_or(u"Plain"_s));
    return Model::toJson(record);
}

std::optional<QJsonObject> LegacyMigration::followingVorletRecord(const LegacyVorlet &v)
{
    std::optional<QString> link;
    // The kind selects the one column that holds the address. A site of kind 1 is followed by its
    // ENS name even when its IPNS column is filled too, and gives no site when the ENS column is
    // null.
    switch (v.typeValue) {
    case 0: link = v.ipns; break;
    case 1: link = v.ens; break;
    case 3: link = v.feedAddress; break;
    default: break; // DNSLink and .bit sites, and unknown kinds, give no site
    }
    // `link` is absent here for a kind the switch doesn't handle as well as for a null address
    // column.
    if (!v.id || !v.name || !link)
        return std::nullopt;
    const QDateTime created = v.created.value_or(QDateTime::currentDateTimeUtc());
    // Used for both "updated" and "lastRetrieved", as the legacy record carries no retrieval date
    // of its own.
    const QDateTime updated = v.lastUpdated.value_or(created);
    QJsonObject json{{u"id"_s, encodeUuid(*v.id)},
                     {u"name"_s, *v.name},
                     {u"about"_s, v.about.value_or(QString())},
                     {u"created"_s, encodeDate(created)},
                     {u"vorletType"_s, v.typeValue},
                     {u"link"_s, *link},
                     {u"updated"_s, encodeDate(updated)},
                     {u"lastRetrieved"_s, encodeDate(updated)},
                     {u"juiceboxEnabled"_s, false}};
    if (v.latestCID) {
        QString cid = *v.latestCID;
        // The record holds the bare CID: "/ipfs/abc" loses its first 6 characters and becomes
        // "abc", while "abc" is kept as it is.
        if (cid.startsWith(u"/ipfs/"_s))
            cid.remove(0, 6);
        json.insert(u"cid"_s, cid);
    }
    return json;
}

// An article without a stored link gets its encoded id between two slashes. The fallback is built
// even when a link exists, because value_or() evaluates its argument first, so `id` must be
// present in either case.
static QString articleLink(const LegacyArticle &a)
{
    return a.link.value_or(u'/' + encodeUuid(*a.id) + u'/');
}

// Needs an article with an id, which it dereferences unchecked; saveVorlets() sorts out the others
// beforehand. Missing texts become empty and a missing creation date becomes now. The read date is
// not carried over, unlike in followingArticleRecord().
QJsonObject LegacyMigration::myArticleRecord(const LegacyArticle &a)
{
    Model::MyArticleRecord record;
    record.article.id = *a.id;
    record.article.title = a.title.value_or(QString());
    record.article.content = a.content.value_or(QString());
    record.article.created = a.created.value_or(QDateTime::currentDateTimeUtc());
    record.article.starred = a.starred;
    record.own.link = articleLink(a);
    record.own.summary = QString();
    return Model::toJson(record);
}

// The text of the content as a followed article's list shows it, as a followed article makes
// its own: the document's readable text, at most 280 user-perceived characters and "..." (an
// emoji or an accented letter counts once, and is never cut in two).
static QString summaryOf(const QString &content)
{
    // Content that yields no document text gives an empty summary, so the "summary" key is written
    // in every case.
    return Render::truncatedByGraphemes(Render::htmlDocumentText(content).value_or(QString()), 280);
}

// Has the same precondition as myArticleRecord(): the id must be present.
QJsonObject LegacyMigration::followingArticleRecord(const LegacyArticle &a)
{
    const QString content = a.content.value_or(QString());
    QJsonObject json{{u"id"_s, encodeUuid(*a.id)},
                     {u"link"_s, articleLink(a)},
                     {u"title"_s, a.title.value_or(QString())},
                     {u"content"_s, content},
                     {u"summary"_s, summaryOf(content)},
                     {u"created"_s, encodeDate(a.created.value_or(QDateTime::currentDateTimeUtc()))},
                     {u"starType"_s, 0}};
    // Absent read and starred dates leave their keys out instead of writing null or a made-up
    // date.
    if (a.read)
        json.insert(u"read"_s, encodeDate(*a.read));
    if (a.starred)
        json.insert(u"starred"_s, encodeDate(*a.starred));
    return json;
}

// --- steps -------------------------------------------------------------------------------------

// A site's name and id for the log; the record itself is never logged (it may hold keys).
static QString describe(const LegacyVorlet &v)
{
    return u"\""_s + v.name.value_or(QString()) + u"\" ("_s + (v.id ? encodeUuid(*v.id) : u"no id"_s) + u')';
}

// Reduces the write's result to success or failure; the callers log which record it was and count
// it.
static bool writeJson(const QString &path, const QJsonObject &json)
{
    return bool(writeFileAtomically(path, QJsonDocument(json).toJson(QJsonDocument::Compact)));
}

// Handles one site at a time, with its record first, then its avatar, then its articles. A failure
// is counted and the loop goes on, so one bad row doesn't hold back the rest.
int LegacyMigration::saveVorlets() const
{
    const QString my = m_paths.library + u"/My"_s;
    const QString following = m_paths.library + u"/Following"_s;
    // mkpath() also makes missing parents and accepts folders that exist, so a repeated run passes
    // here unchanged.
    for (const QString &folder : QStringList{m_paths.library, m_paths.library + u"/Public"_s, my, following})
        QDir().mkpath(folder);
    const LegacyStore store(legacyStorePath());
    int failures = 0;
    for (const LegacyVorlet &vorlet : store.getVorlets()) {
        // The id names the site's folder and selects its articles, so without one nothing of the
        // site can be written.
        if (!vorlet.id) {
            qCCritical(lcSaver, "failed to get vorlet.id for %s", qUtf8Printable(describe(vorlet)));
            ++failures;
            continue;
        }
        // This one test picks the root folder, the site's converter and the articles' converter,
        // which keeps the records in a folder of one kind.
        const bool own = vorlet.isMyVorlet();
        const QString folder = (own ? my : following) + u'/' + encodeUuid(*vorlet.id);
        QDir().mkpath(folder);
        const std::optional<QJsonObject> record = own ? myVorletRecord(vorlet) : followingVorletRecord(vorlet);
        const QString recordPath = folder + u"/vorlet.json"_s;
        // Logged but not counted as a failure: a repeated run would meet the same row again, and
        // the done flag could never be set. The avatar and articles below are still handled.
        if (!record) {
            // Without a name or the address it is followed by, no site can be made of it.
            qCCritical(lcSaver, "failed to save vorlet: %s gives no site", qUtf8Printable(describe(vorlet)));
        } else if (writeJson(recordPath, *record)) {
            qCInfo(lcSaver, "vorlet saved to %s", qUtf8Printable(QUrl::fromLocalFile(recordPath).toString()));
        } else {
            qCCritical(lcSaver, "failed to save vorlet: %s", qUtf8Printable(describe(vorlet)));
            ++failures;
        }
        const QString avatar = legacySiteFolder(*vorlet.id) + u"/avatar.png"_s;
        // A site without an avatar is normal, so this is logged and not counted.
        if (QFileInfo(avatar).isFile()) {
            // QFile::copy() refuses to overwrite, so the avatar of an earlier run has to go first.
            QFile::remove(folder + u"/avatar.png"_s);
            (void)QFile::copy(avatar, folder + u"/avatar.png"_s);
            qCInfo(lcSaver, "copied avatar.png from %s to %s", qUtf8Printable(avatar), qUtf8Printable(folder));
        } else {
            qCInfo(lcSaver, "no avatar.png found in %s", qUtf8Printable(describe(vorlet)));
        }
        QDir().mkpath(folder + u"/Articles"_s);
        if (own)
            QDir().mkpath(folder + u"/Drafts"_s);
        for (const LegacyArticle &article : store.getArticles(*vorlet.id)) {
            // The id names the article's file, and both article converters dereference it.
            if (!article.id) {
                qCCritical(lcSaver, "failed to get article.id for an article of %s", qUtf8Printable(describe(vorlet)));
                ++failures;
                continue;
            }
            const QString path = folder + u"/Articles/"_s + encodeUuid(*article.id) + u".json"_s;
            // The path depends only on the site and article ids, so a repeated run replaces the
            // same file instead of adding a second one.
            if (writeJson(path, own ? myArticleRecord(article) : followingArticleRecord(article))) {
                qCInfo(lcSaver, "article saved to %s", qUtf8Printable(QUrl::fromLocalFile(path).toString()));
            } else {
                qCCritical(lcSaver, "failed to save article: %s", qUtf8Printable(encodeUuid(*article.id)));
                ++failures;
            }
        }
    }
    return failures;
}

// Goes through the own sites only; each folder under "Public" is named by the site's id, like the
// site's folder under "My".
int LegacyMigration::copyPublicFolders() const
{
    const LegacyStore store(legacyStorePath());
    int failures = 0;
    for (const LegacyVorlet &vorlet : store.getMyVorlets()) {
        if (!vorlet.id) {
            qCCritical(lcSaver, "failed to get vorlet.id from %s", qUtf8Printable(describe(vorlet)));
            ++failures;
            continue;
        }
        const QString id = encodeUuid(*vorlet.id);
        const QString source = legacySiteFolder(*vorlet.id);
        const QString target = m_paths.library + u"/Public/"_s + id;
        // An own site may have no rendered folder; that is logged and doesn't count as a failure.
        if (QFileInfo(source).isDir()) {
            (void)BundleTree::copyFolder(source, target); // one that is there already stays
            qCInfo(lcSaver, "copied %s %s from %s to %s", qUtf8Printable(id), qUtf8Printable(describe(vorlet)),
                   qUtf8Printable(source), qUtf8Printable(target));
        } else {
            qCInfo(lcSaver, "no %s %s found in %s", qUtf8Printable(id), qUtf8Printable(describe(vorlet)),
                   qUtf8Printable(source));
        }
    }
    return failures;
}

int LegacyMigration::migrateTemplates() const
{
    const QString legacy = m_paths.applicationSupport + u"/templates"_s;
    const QFileInfo info(legacy);
    // No old templates folder means nothing to do and counts as success; a path that exists but
    // isn't a readable folder returns 1, which keeps the done flag unset.
    if (!info.exists()) {
        qCInfo(lcSaver, "no templates found in %s", qUtf8Printable(QUrl::fromLocalFile(legacy).toString()));
        return 0;
    }
    if (!info.isDir() || !info.isReadable()) {
        qCInfo(lcSaver, "error occurred during migration of legacy templates");
        return 1;
    }
    const QString destination = m_paths.documents + u"/Templates"_s;
    QDir().mkpath(destination);
    const QFileInfoList entries = QDir(legacy).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        // Each template is a folder of its own: loose files and symbolic links are passed over,
        // while hidden folders are included by the filter above.
        if (!entry.isDir() || entry.isSymLink())
            continue;
        const QString target = destination + u'/' + entry.fileName();
        // The template already in the destination wins, so a later run neither overwrites it nor
        // copies one twice.
        if (QFileInfo::exists(target)) {
            qCInfo(lcSaver, "skipped %s because there is already a template with the same name at %s",
                   qUtf8Printable(entry.filePath()), qUtf8Printable(target));
            continue;
        }
        (void)BundleTree::copyFolder(entry.filePath(), target);
        qCInfo(lcSaver, "copied legacy template from %s to %s", qUtf8Printable(entry.filePath()), qUtf8Printable(target));
    }
    return 0;
}

QCoro::Task<> LegacyMigration::run(VorletStore &store, std::function<void()> reloadTemplates) const
{
    if (!isMigrationNeeded())
        co_return;
    // The store can be destroyed while the coroutine is suspended below, so it is checked through
    // this pointer afterwards.
    QPointer<VorletStore> guarded(&store);
    store.setIsMigrating(true);
    // The steps run without suspending, so the calling thread is busy until they finish. Failures
    // in one don't keep the others from running.
    const int failures = saveVorlets() + copyPublicFolders() + migrateTemplates();
    // Started before the failure check, so the mark is also cleared after a failed run. The second
    // counts from here and not from the end of the load. With the store as context, the timer's
    // call is dropped if the store goes first.
    QTimer::singleShot(1000, &store, [guarded] {
        if (guarded)
            guarded->setIsMigrating(false);
    });
    if (failures != 0)
        co_return;
    // Set before loading: a load that fails doesn't cause the conversion to be repeated.
    setMigrationDone(true);
    const Result<> loaded = co_await store.load();
    // An empty std::function throws when called, hence the last test. Past the await only locals
    // and the coroutine's own copy of the callback are used, so the LegacyMigration object need
    // not live that long.
    if (loaded && guarded && reloadTemplates)
        reloadTemplates();
}

} // namespace Vorlet::Store
