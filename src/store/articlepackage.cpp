#include "articlepackage.h"

#include <platform/foldertree.h>
#include <store/backup/bundletree.h>
#include "tr.h"
#include "vorletstore.h"
#include "workerresult.h"

#include <model/urlutils.h>
#include <model/ipfsgateway.h>
#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <platform/filename.h>
#include <platform/plainfile.h>
#include <platform/poolwork.h>
#include <publish/lifecycle/myarticlelifecycle.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <publish/unfinishedwork.h>
#include <render/publicnames.h>
#include <templatestore/templatestore.h>
#include <sitebuild/articlebuild.h>
#include <sitebuild/buildproblems.h>
#include <sitebuild/sitefiles.h>
#include <sitebuild/siterender.h>

#include <QCoroTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace Vorlet::Store {

static Q_LOGGING_CATEGORY(lcArticlePackage, "VorletArticlePackage")

using Model::MyArticleModel;
using Model::MyVorletModel;

namespace ArticlePackage {

QString extension(bool post)
{
    return post ? u".post"_s : u".article"_s;
}

QString packageName(const MyArticleModel &article, bool post)
{
    // A title of nothing but removed characters would name a hidden folder, the same for all.
    QString name = sanitizedFileName(article.title());
    if (name.isEmpty() || !Model::safePathComponent(name))
        name = article.idString();
    return name + extension(post);
}

Result<QString> exportArticle(const MyArticleModel &article, const QString &destinationFolder, bool post)
{
    // A post whose text cannot be read would go out empty.
    if (const std::optional<Error> unreadable = Render::ArticleBuild::unreadableText(article))
        return fail(ErrorCode::Io, Tr::tr("\u201C%1\u201D was not exported: %2").arg(article.title(), unreadable->message),
                    unreadable->detail);
    const QString name = packageName(article, post);
    const QString target = QDir(destinationFolder).filePath(name);
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return fail(VorletError::FileExistsError, ErrorCode::Invalid, Tr::tr("\"%1\" exists already.").arg(name), target);
    QTemporaryDir staging(QDir(destinationFolder).filePath(u"."_s + name + u"-XXXXXX"_s));
    if (!staging.isValid())
        return fail(ErrorCode::Io, Tr::tr("The post could not be written to that folder."),
                    destinationFolder + u": "_s + staging.errorString());
    const QString work = staging.filePath(name);
    if (Result<> copied = BundleTree::copyFolder(article.publicBasePath(), work); !copied)
        return fail(copied.error());
    if (QFileInfo::exists(target) || !QDir().rename(work, target))
        return fail(ErrorCode::Io, Tr::tr("The post could not be written to that folder."), target);
    return target;
}

QString pickerTitle(bool post)
{
    return post ? Tr::tr("Choose Site to Import Posts") : Tr::tr("Choose Vorlet to Import Articles");
}

QString pickerFailureTitle(bool post)
{
    return post ? Tr::tr("Failed to Import Posts") : Tr::tr("Failed to Import Articles");
}

static tl::unexpected<Error> articleError(const QString &message, const QString &detail = {})
{
    return fail(VorletError::ImportVorletArticleError, ErrorCode::Invalid, message, detail);
}

static tl::unexpected<Error> publishingError(const MyVorletModel &site)
{
    return fail(VorletError::ImportVorletArticlePublishingError, ErrorCode::Invalid,
                Tr::tr("%1 is in publishing progress, please try again later.").arg(Model::IPFSGateways::editionName()),
                site.idString());
}

// What a package gives: the article record of its "article.json", checked.
struct PackageContent
{
    QString folder;
    Model::MyArticleRecord record;
    std::optional<QString> heroImageFilename; // the public document's name of the hero picture
};

// The bytes the files of a package take when copied (a sparse file takes its whole length).
static qint64 packageBytes(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Room for the pages, the public document and the images the build adds beside a package's files.
static constexpr qint64 buildSpareBytes = 64 * 1024 * 1024;

// The free space where `folder` is (or would be made) must hold `bytes` and the build's spare.
static Result<> checkFreeSpace(const QString &folder, qint64 bytes)
{
    QString existing = QDir::cleanPath(folder);
    while (!QFileInfo::exists(existing) && existing != QFileInfo(existing).absolutePath())
        existing = QFileInfo(existing).absolutePath();
    const QStorageInfo volume(existing);
    if (!volume.isValid())
        return {};
    const qint64 available = volume.bytesAvailable();
    if (bytes + buildSpareBytes <= available)
        return {};
    const QLocale locale;
    return fail(VorletError::ImportVorletArticleError, ErrorCode::Io,
                Tr::tr("There is not enough free space to import the post: it needs %1, and %2 are free.")
                    .arg(locale.formattedDataSize(bytes + buildSpareBytes), locale.formattedDataSize(available)),
                folder);
}

// Short names in use: of the site's articles, and of the packages read before in this import.
static bool slugTaken(const QString &slug, const QList<MyArticleModel *> &existing, const QSet<QString> &imported)
{
    if (imported.contains(slug))
        return true;
    for (const MyArticleModel *article : existing) {
        if (article->slug() == slug)
            return true;
    }
    return false;
}

static Result<PackageContent> readPackage(const QString &folder, const QList<MyArticleModel *> &existing,
                                          const QSet<QString> &importedSlugs)
{
    const QFileInfo info(folder);
    if (!info.isDir() || info.isSymLink())
        return articleError(Tr::tr("\"%1\" is not a post package.").arg(info.fileName()), folder);
    // Links would publish whatever they point at; special files would hang a reader.
    if (Result<> plain = BundleTree::checkPlainEntries(folder); !plain)
        return articleError(plain.error().message, plain.error().detail);
    const Result<QJsonObject> json = Model::JSONCoder::readObjectFile(folder + u"/article.json"_s);
    if (!json)
        return fail(json.error());
    Result<Model::MyArticleRecord> record = Model::myArticleRecordFromJson(*json);
    if (!record)
        return fail(record.error());
    const Model::ArticleFields &a = record->article;
    for (const MyArticleModel *article : existing) {
        if (article->title() == a.title && article->content() == a.content)
            return articleError(Tr::tr("The site has the post \"%1\" already.").arg(a.title));
    }
    // Every name that becomes a path is one plain file name.
    QStringList names = a.attachments.value_or(QStringList());
    for (const std::optional<QString> &name : {a.videoFilename, a.audioFilename})
        if (name)
            names.append(*name);
    const auto refused = [&a](const QString &name) {
        return articleError(Tr::tr("The post \"%1\" names \"%2\", which is not a single file name.").arg(a.title, name));
    };
    for (const QString &name : std::as_const(names)) {
        if (!Model::safeFileName(name))
            return refused(name);
    }
    for (const QString &tag : record->own.tags.value_or(Model::StringMap()).keys()) {
        if (!Model::safePathComponent(tag))
            return refused(tag);
    }
    for (const QString &attachment : a.attachments.value_or(QStringList())) {
        if (!PlainFile::exists(folder + u'/' + attachment))
            return articleError(Tr::tr("The attachment \"%1\" of the post \"%2\" is missing.").arg(attachment, a.title));
    }
    // The short name becomes a folder beside the site's own files, as the site build makes it,
    // and names one post only: refused as the backup import refuses it.
    if (const std::optional<QString> &slug = record->own.slug; slug && !slug->isEmpty()) {
        if (!Model::safePathComponent(*slug) || !Render::PublicNames::slugFolderName(*slug))
            return articleError(Tr::tr("The post \"%1\" has the short name \"%2\", which is taken by the site's own "
                                       "files or articles.").arg(a.title, *slug));
        if (slugTaken(*slug, existing, importedSlugs))
            return articleError(Tr::tr("The post \"%1\" has the short name \"%2\", which another post of the site "
                                       "has already.").arg(a.title, *slug));
    }
    std::optional<QString> hero;
    if (const QJsonValue name = json->value(u"heroImageFilename"_s); name.isString())
        hero = name.toString();
    return PackageContent{folder, std::move(*record), std::move(hero)};
}

// The new article: a new id and link, a blog post, the package's fields of the table of
// imported fields, nothing of an original post.
static Model::MyArticleRecord importedRecord(const PackageContent &content)
{
    const Model::MyArticleRecord &package = content.record;
    Model::MyArticleRecord r;
    r.article = package.article;
    r.article.id = QUuid::createUuid();
    const Model::MyArticleFields &p = package.own;
    Model::MyArticleFields &m = r.own;
    m.articleType = Model::ArticleType::Blog;
    m.link = Model::JSONCoder::encodeUuid(r.article.id);
    m.slug = p.slug;
    // The public document gives the hero image as an address, and the picture's file name
    // beside it: the post keeps the picture it had when that is one of its attachments. The
    // build looks for a hero image again otherwise.
    const auto attached = [&r](const std::optional<QString> &name) {
        return name && Model::safeFileName(*name) && r.article.attachments.value_or(QStringList()).contains(*name);
    };
    if (p.heroImage && Model::safeFileName(*p.heroImage) && !p.heroImage->contains(u':'))
        m.heroImage = p.heroImage;
    else if (attached(content.heroImageFilename))
        m.heroImage = content.heroImageFilename;
    m.externalLink = p.externalLink;
    m.contentRendered = p.contentRendered;
    m.summary = p.summary;
    m.isIncludedInNavigation = p.isIncludedInNavigation;
    m.navigationWeight = p.navigationWeight;
    m.cids = Model::StringMap();
    m.pinned = p.pinned;
    m.tags = p.tags;
    return r;
}

// The articles an import wrote, removed again with their files unless it ends well: the
// import is all or none, also when a step after the last package fails.
class ImportedArticles final
{
public:
    ImportedArticles() = default;
    Q_DISABLE_COPY_MOVE(ImportedArticles)
    ~ImportedArticles()
    {
        if (m_kept)
            return;
        for (const Written &files : std::as_const(m_written)) {
            // An empty path would be the working folder: only paths made from the site go.
            if (!files.record.isEmpty())
                QFile::remove(files.record);
            if (!files.publicFolder.isEmpty())
                (void)FolderTree::remove(files.publicFolder);
            if (!files.slugFolder.isEmpty())
                (void)FolderTree::remove(files.slugFolder);
        }
        for (auto it = m_folders.crbegin(); it != m_folders.crend(); ++it)
            QDir().rmdir(*it); // only when empty
    }

    // Makes `folder` with its parents; those it made go again on failure when empty.
    bool makeFolder(const QString &folder)
    {
        QStringList missing;
        for (QString f = QDir::cleanPath(folder); !QFileInfo::exists(f); f = QFileInfo(f).absolutePath())
            missing.prepend(f);
        m_folders.append(missing);
        return Vorlet::Model::URLUtils::makeFolder(folder);
    }

    // `site` is the article's site, whose public folder holds a slug folder when it has a slug.
    MyArticleModel *add(std::unique_ptr<MyArticleModel> article, MyVorletModel &site)
    {
        article->setVorlet(&site); // before any path is made
        Written files{article->path(), article->publicBasePath(), {}};
        if (const std::optional<QString> slug = article->slug(); slug && !slug->isEmpty())
            if (const std::optional<QString> name = Render::PublicNames::slugFolderName(*slug))
                files.slugFolder = site.publicBasePath() + u'/' + *name;
        m_written.append(files);
        m_articles.push_back(std::move(article));
        return m_articles.back().get();
    }
    // The site takes the articles; their files go still unless keep() follows.
    QList<MyArticleModel *> handOver()
    {
        QList<MyArticleModel *> articles;
        for (std::unique_ptr<MyArticleModel> &article : m_articles)
            articles.append(article.release());
        m_articles.clear();
        return articles;
    }
    void keep() { m_kept = true; }

private:
    struct Written
    {
        QString record;
        QString publicFolder;
        QString slugFolder; // empty when none
    };
    std::vector<std::unique_ptr<MyArticleModel>> m_articles;
    QList<Written> m_written;
    QStringList m_folders;
    bool m_kept = false;
};

static QCoro::Task<> publishAndPrewarm(QPointer<MyVorletModel> site, ArticleImportServices services)
{
    if (!site || !services.publish)
        co_return;
    QCoro::Task<Result<>> publishing = services.publish(site.data());
    const Result<> published = co_await std::move(publishing);
    if (!published) {
        qCDebug(lcArticlePackage).noquote() << "The imported posts' site was not published:" << published.error().message;
        co_return;
    }
    if (!site || !services.prewarm)
        co_return;
    QList<QPointer<MyArticleModel>> articles;
    for (MyArticleModel *article : site->articles().value_or(QList<MyArticleModel *>()))
        articles.append(article);
    for (const QPointer<MyArticleModel> &article : std::as_const(articles)) {
        if (article)
            co_await services.prewarm(article.data());
        if (!site)
            co_return;
    }
}

QCoro::Task<Result<>> importArticlesToSite(VorletStore &store, QList<QUrl> urls, QPointer<MyVorletModel> site,
                                           bool post, ArticleImportServices services)
{
    // Until the posts are in (or taken out again), quitting asks first.
    const Publish::UnfinishedWork::Token work = Publish::UnfinishedWork::start(u"importing posts"_s);
    QPointer<VorletStore> guardedStore(&store);
    if (!site)
        co_return fail(VorletError::VorletNotExistsError, ErrorCode::NotFound, Tr::tr("The site is gone."));
    if (site->isPublishing())
        co_return publishingError(*site);
    const std::optional<QList<MyArticleModel *>> loaded = site->articles();
    if (!loaded)
        co_return fail(VorletError::InternalError, ErrorCode::Invalid, Tr::tr("The site's posts are not loaded."),
                       site->idString());
    const QList<MyArticleModel *> before = *loaded;
    // A build of the site is under way from the first post's files until the site's render.
    const Render::BuildProblems::Underway underway(site->id());

    ImportedArticles imported;
    MyArticleModel *last = nullptr;
    QSet<QString> importedSlugs;
    for (const QUrl &url : std::as_const(urls)) {
        const Result<PackageContent> package = readPackage(url.toLocalFile(), before, importedSlugs);
        if (!package)
            co_return fail(package.error());
        if (const std::optional<QString> &slug = package->record.own.slug; slug && !slug->isEmpty())
            importedSlugs.insert(*slug);
        MyArticleModel *article =
            imported.add(std::make_unique<MyArticleModel>(importedRecord(*package)), *site);
        article->setVorlet(site.data());
        // Checked where the public folder is written: a publish may have started meanwhile.
        if (site->isPublishing())
            co_return publishingError(*site);
        if (Result<> room = checkFreeSpace(site->publicBasePath(), packageBytes(package->folder)); !room)
            co_return fail(room.error());
        if (!imported.makeFolder(site->publicBasePath()))
            co_return fail(ErrorCode::Io, Tr::tr("The site's public folder could not be made."), site->publicBasePath());
        // Large media take their time: copied on a worker.
        const QString from = package->folder;
        const QString to = article->publicBasePath();
        WorkerResult copying(PoolWork::run(
            [from, to] { return BundleTree::copyFolder(from, to, BundleTree::Access::UserOnly); }));
        const Result<> copied = co_await copying;
        if (!site)
            co_return fail(ErrorCode::Cancelled, Tr::tr("The site is gone."));
        if (!copied)
            co_return fail(copied.error());
        if (Result<> saved = Publish::saveMyArticle(*article); !saved)
            co_return fail(saved.error());
        if (services.buildArticle) {
            QPointer<MyArticleModel> guarded(article);
            const Result<> built = co_await services.buildArticle(article);
            if (!site || !guarded)
                co_return fail(ErrorCode::Cancelled, Tr::tr("The site is gone."));
            if (!built)
                co_return fail(built.error());
        }
        if (post && QFileInfo::exists(article->publicBasePath() + u"/_grid.png"_s))
            article->setHasHeroGrid(true);
        last = article;
        qCInfo(lcArticlePackage).noquote() << "Imported" << url.toLocalFile() << "as" << article->idString();
    }
    if (!last)
        co_return Result<>{};

    if (site->isPublishing())
        co_return publishingError(*site);
    const QString lastId = last->idString();
    const std::optional<Model::StringMap> tagsBefore = site->record().tags;
    const QDateTime updatedBefore = site->record().updated;
    bool savedSite = false;
    // A failure from here on takes the new articles out of the list again (their files go with
    // `imported`), and the site's record back to what it was.
    const auto undo = [&site, &before, &tagsBefore, &updatedBefore, &savedSite](Error error) -> Result<> {
        if (site) {
            site->setArticles(before);
            site->update([&](Model::MyVorletRecord &record) {
                record.tags = tagsBefore;
                record.updated = updatedBefore;
            });
            if (savedSite)
                (void)Publish::saveMyVorlet(*site);
        }
        return fail(std::move(error));
    };
    QList<MyArticleModel *> articles = before + imported.handOver();
    Publish::sortMyArticles(articles);
    site->setArticles(articles);
    if (services.copyTemplateAssets) {
        if (Result<> copied = services.copyTemplateAssets(*site); !copied)
            co_return undo(copied.error());
    }
    const Model::StringMap tags = site->allTags();
    site->update([&](Model::MyVorletRecord &record) {
        record.tags = tags;
        record.updated = QDateTime::currentDateTimeUtc();
    });
    if (Result<> saved = Publish::saveMyVorlet(*site); !saved)
        co_return undo(saved.error());
    savedSite = true;
    if (services.renderSite) {
        const Result<> rendered = co_await services.renderSite(site.data());
        if (!rendered)
            co_return undo(rendered.error());
    }
    imported.keep();
    if (!site || !guardedStore)
        co_return Result<>{};

    // The site stays the object the store holds, now what its folder holds: that object is
    // selected and published, so the quit guard sees the publish and its record is not lost to
    // a stale copy.
    QPointer<MyVorletModel> current = site;
    store.setSelectedView(VorletDetailViewType::myVorlet(current.data()));
    publishAndPrewarm(current, services);

    if (urls.size() == 1 && current) {
        MyArticleModel *selected = nullptr;
        for (MyArticleModel *article : current->articles().value_or(QList<MyArticleModel *>()))
            if (article->idString() == lastId)
                selected = article;
        if (selected) {
            QPointer<MyArticleModel> guarded(selected);
            store.setSelectedArticle(selected);
            co_await QCoro::sleepFor(std::chrono::milliseconds(services.scrollDelayMs));
            if (guarded) {
                if (guarded->pinned())
                    Model::NotificationCenter::instance().post(Model::NotificationName::scrollToTopArticleList);
                else
                    Model::NotificationCenter::instance().post(Model::NotificationName::scrollToArticle,
                                                               QVariant::fromValue<QObject *>(guarded.data()));
            }
        }
    }
    co_return Result<>{};
}

QCoro::Task<Result<>> importArticles(VorletStore &store, QList<QUrl> urls, bool post, ArticleImportServices services)
{
    QList<QUrl> packages;
    for (const QUrl &url : std::as_const(urls))
        if (url.fileName().endsWith(extension(post)))
            packages.append(url);
    if (packages.isEmpty())
        co_return fail(VorletError::InternalError, ErrorCode::Invalid,
                       Tr::tr("None of these is a post package (\"%1\").").arg(extension(post)));
    const QList<MyVorletModel *> sites = store.myVorlets();
    if (sites.size() >= 2) {
        store.importingArticleURLs = packages;
        store.importingArticlesAsPosts = post;
        store.setIsShowingVorletPicker(true);
        co_return Result<>{};
    }
    if (sites.isEmpty())
        co_return fail(VorletError::VorletNotExistsError, ErrorCode::NotFound,
                       Tr::tr("There is no site to import the posts into."));
    co_return co_await importArticlesToSite(store, packages, sites.first(), post, std::move(services));
}

QCoro::Task<> chooseSite(VorletStore &store, QPointer<MyVorletModel> site, ArticleImportServices services)
{
    QPointer<VorletStore> guarded(&store);
    store.setIsShowingVorletPicker(false);
    const bool post = store.importingArticlesAsPosts;
    const Result<> imported = co_await importArticlesToSite(store, store.importingArticleURLs, site, post,
                                                            std::move(services));
    if (!imported && guarded) {
        qCWarning(lcArticlePackage).noquote() << "Import failed:" << imported.error().message << imported.error().detail;
        guarded->showAlert(pickerFailureTitle(post), imported.error().message);
    }
}

void cancelPicker(VorletStore &store)
{
    store.setIsShowingVorletPicker(false);
    store.importingArticleURLs.clear();
}

} // namespace ArticlePackage

} // namespace Vorlet::Store
