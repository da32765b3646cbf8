#include "siterender.h"

#include "attachmentcheck.h"
#include "buildproblems.h"
#include "leftovers.h"
#include "pagefile.h"
#include "pagejobs.h"
#include "pagespare.h"
#include "pagestage.h"
#include "rebuildprogress.h"
#include "sitebusyguard.h"
#include "sitefeed.h"
#include "sitefiles.h"
#include "sitesnapshot.h"

#include <ipfs/actorqueue.h>
#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <platform/poolmap.h>
#include <platform/poolwork.h>
#include <platform/releaselater.h>
#include <publish/unfinishedwork.h>
#include <render/contextkeys.h>
#include <render/debugline.h>
#include <render/pagedata.h>
#include <render/publicnames.h>
#include <render/template.h>

#include <QCoroFuture>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QThreadPool>

namespace Vorlet::Render::SiteRender {

using namespace Qt::StringLiterals;
using Templating::Value;
using Templating::ValueMap;

// One queue per site, so renders of a site take turns in the order they were asked for.
static std::shared_ptr<Ipfs::ActorQueue> renderQueue(const QUuid &site)
{
    static QHash<QUuid, std::shared_ptr<Ipfs::ActorQueue>> queues;
    std::shared_ptr<Ipfs::ActorQueue> &queue = queues[site];
    if (!queue)
        queue = std::make_shared<Ipfs::ActorQueue>();
    return queue;
}

// Each article's fields as pages read them, made once and shared by every list that shows the
// article (index pages, tag pages, the tags page, the archive, the site document, the feeds).
using ArticleFields = ArticleFieldValues;

static ArticleFields articleFieldsOf(const QList<Model::PublicArticleModel> &articles)
{
    // Made on several threads: every page of the render waits for them.
    const QList<ValueMap> made = PoolWork::blockingMapped(
        articles, [](const Model::PublicArticleModel &article) { return PageData::articleFields(article); });
    ArticleFields fields;
    fields.reserve(articles.size());
    for (qsizetype i = 0; i < articles.size(); ++i)
        fields.insert(articles.at(i).id, made.at(i));
    return fields;
}

static Value::List articleValues(const ArticleFields &fields, const QList<Model::PublicArticleModel> &articles)
{
    Value::List list;
    list.reserve(articles.size());
    for (const Model::PublicArticleModel &article : articles) {
        const auto found = fields.constFind(article.id);
        list.append(found != fields.cend() ? *found : Value(PageData::articleFields(article)));
    }
    return list;
}

static Value articleList(const ArticleFields &fields, const QList<Model::PublicArticleModel> &articles)
{
    return articleValues(fields, articles);
}

// The text of "vorlet.json". Its articles' entries are most of it; each is made on a thread of
// its own and the whole written out as one.
static QByteArray documentJson(const Model::PublicVorletModel &document)
{
    const QList<QJsonObject> entries = PoolWork::blockingMapped(
        document.articles, [](const Model::PublicArticleModel &article) { return Model::toJson(article); });
    QJsonArray articles;
    for (const QJsonObject &entry : entries)
        articles.append(entry);
    Model::PublicVorletModel site = document;
    site.articles.clear();
    QJsonObject json = Model::toJson(site);
    json.insert(u"articles"_s, articles);
    return Model::JSONCoder::encode(json);
}

QString archiveLabel(const QDateTime &created)
{
    return QLocale().toString(created.toLocalTime().date(), u"MMMM yyyy"_s);
}

Archive archiveOf(const QList<Model::PublicArticleModel> &articles)
{
    Archive archive;
    for (const Model::PublicArticleModel &article : articles) {
        const QString label = archiveLabel(article.created);
        if (!archive.articles.contains(label))
            archive.sections.append(label);
        archive.articles[label].append(article);
    }
    return archive;
}

// The eight keys every site page shares.
static ValueMap commonKeys(const SiteSnapshot &site, const Value &document, bool hasAudio, bool hasCoverArt)
{
    ValueMap keys;
    keys.insert(u"vorlet"_s, document);
    keys.insert(u"vorlet_ipns"_s, site.record.ipns);
    keys.insert(u"my_vorlet"_s, site.ownSite);
    keys.insert(u"site_navigation"_s, site.navigation);
    keys.insert(u"has_avatar"_s, site.hasAvatar);
    // The avatar is the sharing picture only when the site has one: a missing file answers 404.
    if (site.hasAvatar)
        keys.insert(u"og_image_url"_s, site.publicAvatarURL);
    keys.insert(QString::fromUtf16(ContextKeys::hasPodcast), hasAudio);
    keys.insert(u"has_podcast_cover_art"_s, hasCoverArt);
    return keys;
}

static ValueMap with(ValueMap keys, std::initializer_list<ValueMap::Entry> more)
{
    for (const auto &[key, value] : more)
        keys.insert(key, value);
    return keys;
}

// The index pages. A paginated site's pages are jobs of their own; the single index of an
// unpaginated site is written here, and its failure ends the render. Each page's name goes to
// `written`.
static Result<> writeIndexPages(PageJobs &jobs, PageStage *stage, const SiteSnapshot &site, const ValueMap &common,
                                const ArticleFields &fields, const QList<Model::PublicArticleModel> &blog,
                                QSet<QString> &written)
{
    const std::shared_ptr<const Template> &page = site.siteTemplate;
    const int perPage = page->itemsPerPage();
    const auto count = blog.size();
    if (page->generateIndexPagination.value_or(false) && count > perPage) {
        const int pages = int((count + perPage - 1) / perPage);
        debugLine(u"Generate "_s + QString::number(pages) + u" index pages for vorlet "_s + site.name);
        for (int n = 1; n <= pages; ++n) {
            const qsizetype from = qsizetype(n - 1) * perPage;
            const ValueMap context = with(common, {{u"page"_s, n},
                                                   {u"pages"_s, pages},
                                                   {u"articles"_s, articleList(fields, blog.mid(from, qMin<qsizetype>(perPage, count - from)))}});
            const QString name = u"page"_s + QString::number(n) + u".html"_s;
            written.insert(name);
            const QString path = site.filePath(name);
            jobs.start([page, context, path, stage] { return PageJobs::writePage(path, page->renderIndex(context), stage); });
            if (n == 1) {
                debugLine(u"Build index.html: hasAvatar="_s + (site.hasAvatar ? u"true"_s : u"false"_s));
                const QString index = site.filePath(u"index.html"_s);
                written.insert(u"index.html"_s);
                jobs.start([page, context, index, stage] {
                    return PageJobs::writePage(index, page->renderIndex(context), stage);
                });
            }
        }
        return {};
    }
    const ValueMap context = with(common, {{u"articles"_s, articleList(fields, blog)}});
    written.insert(u"page1.html"_s);
    written.insert(u"index.html"_s);
    const Result<QString> text = page->renderIndex(context);
    if (Result<> written = PageJobs::writePage(site.filePath(u"page1.html"_s), text, stage); !written)
        return written;
    return PageJobs::writePage(site.filePath(u"index.html"_s), text, stage);
}

// Tag key -> the full list's records that carry it, in the site's order; keys that cannot be a
// page of their own are left out.
static QMap<QString, QList<Model::PublicArticleModel>> tagMap(const QList<Model::PublicArticleModel> &full)
{
    QMap<QString, QList<Model::PublicArticleModel>> map;
    for (const Model::PublicArticleModel &article : full) {
        if (!article.tags)
            continue;
        for (auto it = article.tags->cbegin(); it != article.tags->cend(); ++it) {
            if (PublicNames::tagPageFileName(it.key()))
                map[it.key()].append(article);
        }
    }
    return map;
}

static void startTagPages(PageJobs &jobs, PageStage *stage, const SiteSnapshot &site, const ValueMap &common,
                          const ArticleFields &fields, const QList<Model::PublicArticleModel> &full, QSet<QString> &pages)
{
    if (!site.siteTemplate->generateTagPages.value_or(false)) {
        debugLine(u"Skip generating tags for vorlet "_s + site.name);
        return;
    }
    debugLine(u"Generate tags for vorlet "_s + site.name);
    const std::shared_ptr<const Template> &page = site.siteTemplate;
    const QMap<QString, QList<Model::PublicArticleModel>> tags = tagMap(full);
    const QMap<QString, QString> names = site.record.tags.value_or(QMap<QString, QString>());
    ValueMap tagArticles;
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        const QString name = names.value(it.key(), it.key());
        const Value list = articleList(fields, it.value());
        tagArticles.insert(it.key(), list);
        const ValueMap context = with(common, {{u"tag_key"_s, it.key()},
                                               {QString::fromUtf16(ContextKeys::tagName), name},
                                               {u"current_item_type"_s, u"tags"_s},
                                               {u"articles"_s, list},
                                               {u"page_title"_s, QString(site.name + u" - "_s + name)}});
        const QString file = *PublicNames::tagPageFileName(it.key());
        pages.insert(file);
        const QString path = site.filePath(file);
        jobs.start([page, context, path, stage] { return PageJobs::writePage(path, page->renderIndex(context), stage); });
    }
    if (!QFileInfo::exists(page->tagsPath()))
        return;
    // A tag no post carries any more has no page, and the tags page does not list it.
    ValueMap tagNames;
    for (auto it = site.tagsWithoutReservedNames.cbegin(); it != site.tagsWithoutReservedNames.cend(); ++it) {
        if (tags.contains(it.key()))
            tagNames.insert(it.key(), it.value());
    }
    const ValueMap context = with(common, {{u"tags"_s, tagNames},
                                           {QString::fromUtf16(ContextKeys::tagArticles), tagArticles}});
    pages.insert(u"tags.html"_s);
    const QString path = site.filePath(u"tags.html"_s);
    jobs.start([page, context, path, stage] { return PageJobs::writePage(path, page->renderTags(context), stage); });
}

static Result<> writeArchive(PageStage *stage, const SiteSnapshot &site, const ValueMap &common,
                             const ArticleFields &fields, const QList<Model::PublicArticleModel> &full, bool &written)
{
    if (!site.siteTemplate->generateArchive.value_or(false)) {
        debugLine(u"Skip generating archive for vorlet "_s + site.name);
        return {};
    }
    if (!QFileInfo::exists(site.siteTemplate->archivePath()))
        return {};
    const Archive archive = archiveOf(full);
    ValueMap byLabel;
    for (const QString &label : archive.sections)
        byLabel.insert(label, articleList(fields, archive.articles.value(label)));
    const ValueMap context = with(common, {{u"articles"_s, articleList(fields, full)},
                                           {u"archive"_s, byLabel},
                                           {u"archive_sections"_s, Value(archive.sections)}});
    written = true;
    return PageJobs::writePage(site.filePath(u"archive.html"_s), site.siteTemplate->renderArchive(context), stage);
}

// The site's feeds: the articles' feed and, when an article has audio, the podcast.
static Result<> writeFeeds(PageStage *stage, const SiteSnapshot &site, bool hasAudio, const ArticleFields &fields)
{
    // Feed problems are printed by the feed render and never stop the site.
    SiteFeed::renderFeeds(site, hasAudio, fields, stage);
    return {};
}

Result<> render(const SiteSnapshot &site, PageStage *sharedStage)
{
    // Every file of the render waits in the stage until the whole render has gone through; a
    // caller's stage waits for the caller's other work too.
    PageStage ownStage;
    PageStage *stage = sharedStage ? sharedStage : &ownStage;
    if (Result<> usable = SiteFiles::usableTemplate(site.siteTemplate.get()); !usable)
        return usable;
    if (!site.publicFolderMade)
        return fail(ErrorCode::Io, u"The site's folder could not be made: the library cannot be reached."_s,
                    site.publicFolder);
    SiteFiles::removeDSStore(site.publicFolder, site.name);
    debugLine(u"Vorlet Site Navigation: "_s + site.navigationText);

    QList<Model::PublicArticleModel> full;
    QList<Model::PublicArticleModel> blog;
    for (const SiteArticle &article : site.articles) {
        full.append(article.record);
        if (article.isBlog)
            blog.append(article.record);
    }

    debugLine(u"About to check all attachments for vorlet "_s + site.name);
    for (const SiteArticle &article : site.articles) {
        const Result<bool> broken = AttachmentCheck::isBroken(article);
        if (!broken)
            return fail(broken.error());
        if (*broken)
            blog.removeIf([&](const Model::PublicArticleModel &record) { return record.id == article.id; });
    }

    Model::PublicVorletModel document = site.document(blog);
    const bool hasAudio = document.hasAudio();
    const bool hasCoverArt = QFileInfo::exists(site.filePath(u"podcastCoverArt.png"_s));

    // The stages run side by side, each a job or several. A step of the progress counter
    // follows each stage once it is under way (the archive's once it succeeded); a failed stage
    // ends the render before the site document and the crawler rules are written.
    ArticleFields fields = articleFieldsOf(full);
    PageJobs jobs;
    jobs.start([stage, &site, hasAudio, &fields] { return writeFeeds(stage, site, hasAudio, fields); });
    RebuildProgress::shared().step();
    // The site document's text is made beside the pages and written after them.
    QFuture<QByteArray> documentText =
        PoolWork::run([&document] { return documentJson(document); });

    ValueMap common = commonKeys(site, PageData::siteDocument(document, articleValues(fields, blog)), hasAudio, hasCoverArt);
    QFuture<Result<>> archive;
    // The site-level pages this render writes; those of earlier renders go once it is complete.
    QSet<QString> pages;
    const auto stop = [&](Result<> failure) {
        PoolWork::waitFor(archive);
        PoolWork::waitFor(documentText);
        (void)jobs.finish();
        Leftovers::noteUnsweptPages(site.publicFolder, pages);
        return failure;
    };
    if (hasAudio)
        pages.insert(u"podcast.xml"_s);
    if (Result<> index = writeIndexPages(jobs, stage, site, common, fields, blog, pages); !index)
        return stop(index);
    RebuildProgress::shared().step();

    bool archiveWritten = false;
    archive = PoolWork::run([&] { return writeArchive(stage, site, common, fields, full, archiveWritten); });

    startTagPages(jobs, stage, site, common, fields, full, pages);
    RebuildProgress::shared().step();

    if (Result<> archived = PoolWork::resultOf(archive); !archived)
        return stop(archived);
    if (archiveWritten)
        pages.insert(u"archive.html"_s);
    RebuildProgress::shared().step();

    const Result<> documentWritten =
        PageFile::write(site.filePath(u"vorlet.json"_s), PoolWork::resultOf(documentText), stage);
    if (!documentWritten)
        return stop(documentWritten);
    const QByteArray rules = site.record.doNotIndex.value_or(false) ? "User-agent: *\nDisallow: /"_ba : QByteArray();
    if (Result<> crawler = PageFile::write(site.filePath(QString::fromUtf16(crawlerRulesName)), rules, stage); !crawler)
        debugLine(u"Failed to write "_s + QString::fromUtf16(crawlerRulesName) + u": "_s + crawler.error().detail);

    // The site is complete only once every page is written; a page that failed is reported.
    const Result<> written = jobs.finish();
    releaseLater(std::move(fields), std::move(common), std::move(document), std::move(full), std::move(blog));
    if (!written) {
        Leftovers::noteUnsweptPages(site.publicFolder, pages);
        debugLine(u"Failed to write a page of vorlet "_s + site.name + u": "_s + written.error().message + u' '
                  + written.error().detail);
        return written;
    }
    // Complete: once its files are in place, what it did not write is of no build still valid.
    if (site.articlesKnown) {
        QSet<QUuid> ids;
        for (const SiteArticle &article : site.articles)
            ids.insert(article.id);
        stage->afterCommit([folder = site.publicFolder, pages, slugs = site.slugFolders, ids, records = site.recordFolder] {
            Leftovers::sweepPublicFolder(folder, pages, slugs, ids, records);
        });
    } else {
        Leftovers::noteUnsweptPages(site.publicFolder, pages);
    }
    if (!sharedStage) {
        if (Result<> committed = ownStage.commit(); !committed) {
            Leftovers::noteUnsweptPages(site.publicFolder, pages);
            return committed;
        }
    }
    // Only an ended process leaves temporaries beside the records: the first look in this
    // process finds them all.
    if (!site.recordFolder.isEmpty() && Leftovers::firstSweepOf(site.recordFolder))
        Leftovers::removeTemporaries(site.recordFolder, false);
    return written;
}

QCoro::Task<Ipfs::ActorQueue::Turn> enterSite(QUuid site)
{
    const std::shared_ptr<Ipfs::ActorQueue> queue = renderQueue(site);
    QCoro::Task<Ipfs::ActorQueue::Turn> entering = queue->enter();
    Ipfs::ActorQueue::Turn turn = co_await std::move(entering);
    co_return turn;
}

QCoro::Task<Result<>> savePublic(Model::MyVorletModel &site, SiteBuildHooks hooks)
{
    QPointer<Model::MyVorletModel> guarded(&site);
    // From the ask on (a send's, a delete's), quitting asks first; a quit all the same waits for
    // the render to end before the application goes.
    const Publish::UnfinishedWork::Token work = Publish::UnfinishedWork::start(u"rendering "_s + site.name());
    const BuildProblems::Underway underway(site.id());
    const std::shared_ptr<Ipfs::ActorQueue> queue = renderQueue(site.id());
    const Ipfs::ActorQueue::Turn turn = co_await queue->enter();
    if (!guarded)
        co_return fail(ErrorCode::Cancelled, u"The site was removed."_s);
    QCoro::Task<Result<>> rendering = savePublicInTurn(*guarded, std::move(hooks));
    Result<> rendered = co_await std::move(rendering);
    co_return rendered;
}

QCoro::Task<Result<>> savePublicInTurn(Model::MyVorletModel &site, SiteBuildHooks hooks, std::shared_ptr<PageStage> stage)
{
    QPointer<Model::MyVorletModel> guarded(&site);
    const SiteBusyGuard busy(*guarded, hooks.updateStatus);
    std::shared_ptr<const Template> siteTemplate =
        hooks.templateNamed ? hooks.templateNamed(guarded->record().templateName) : nullptr;
    if (!siteTemplate)
        co_return fail(VorletError::MissingTemplateError, ErrorCode::NotFound, u"The site's template is missing."_s);
    auto snapshot = std::make_shared<const SiteSnapshot>(SiteSnapshot::take(*guarded, std::move(siteTemplate)));
    // No temporaries in a co_await expression: g++ 12 destroys them twice.
    QFuture<Result<>> rendering =
        PoolWork::runIn(PageJobs::waitingPool(), [snapshot = std::move(snapshot), stage]() mutable {
            Result<> rendered = render(*snapshot, stage.get());
            // The snapshot holds a copy of every article's record.
            releaseLater(std::move(snapshot));
            return rendered;
        });
    Result<> rendered = co_await rendering;
    PageSpare::releaseAll();
    if (guarded) {
        QSet<QUuid> articles;
        for (const Model::MyArticleModel *article : guarded->articles().value_or(QList<Model::MyArticleModel *>()))
            articles.insert(article->id());
        BuildProblems::shared().noteRender(guarded->id(), rendered ? QString() : renderFailureReason(rendered.error()),
                                           articles);
    }
    co_return rendered;
}

QString renderFailureReason(const Error &error)
{
    return error.message.isEmpty() ? error.detail : error.message;
}

} // namespace Vorlet::Render::SiteRender
