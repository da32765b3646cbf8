#include "articlebuild.h"

#include "buildproblems.h"
#include "buildtiming.h"
#include "ownerthread.h"
#include "pagefile.h"
#include "pagejobs.h"
#include "pagespare.h"
#include "pagestage.h"
#include "recordwrites.h"
#include "sitefiles.h"
#include "siterender.h"

#include <platform/foldertree.h>
#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <platform/poolwork.h>
#include <platform/printgathering.h>
#include <render/media/articlemedia.h>
#include <render/media/attachmentcids.h>
#include <render/media/coverimage.h>
#include <render/media/mediafile.h>
#include <render/media/medialog.h>
#include <render/media/nftmetadatawriter.h>
#include <render/convertedmarkdown.h>
#include <render/pagedata.h>
#include <render/publicnames.h>
#include <render/template.h>

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

static MarkdownSource markdownSource(const Model::MyArticleModel &article)
{
    return article.originalSiteName() ? MarkdownSource::Others : MarkdownSource::Own;
}

ArticleBuild::~ArticleBuild() = default;

std::shared_ptr<ArticleBuild> ArticleBuild::prepare(Model::MyArticleModel &article, SiteBuildHooks hooks, Options options)
{
    std::shared_ptr<ArticleBuild> build(new ArticleBuild);
    build->m_article = &article;
    build->m_site = article.vorlet();
    build->m_record = article.record();
    build->m_unreadable = unreadableText(article);
    build->m_hasHeroGrid = article.hasHeroGrid();
    build->m_media = mediaArticleOf(article);
    build->m_contentRendered = article.fields().contentRendered;
    build->m_slug = article.fields().slug;
    build->m_markdownSource = markdownSource(article);
    if (const Model::MyVorletModel *site = article.vorlet()) {
        build->m_ops = site->ops();
        build->m_siteFolder = site->publicBasePath();
        build->m_siteRecord = site->record();
        if (!options.siteTemplate && hooks.templateNamed)
            options.siteTemplate = hooks.templateNamed(site->record().templateName);
        if (!options.articleSite)
            options.articleSite = PageData::articleSite(*site);
    }
    if (!options.recordWrites)
        options.recordWrites = std::make_shared<RecordWrites>();
    build->m_hooks = std::move(hooks);
    build->m_options = std::move(options);
    return build;
}

QString ArticleBuild::failureReason(const QString &title, const Error &error)
{
    const QString what = error.message.isEmpty() ? error.detail : error.message;
    return title.isEmpty() ? what : u"\u201C"_s + title + u"\u201D: "_s + what;
}

std::optional<Error> ArticleBuild::unreadableText(const Model::MyArticleModel &article)
{
    (void)article.record(); // reads the text back when it is not in memory
    if (!article.isBodyMissing())
        return std::nullopt;
    return Error{ErrorCode::Io,
                 QCoreApplication::translate("Vorlet", "The text of the post could not be read from its record %1.")
                     .arg(QFileInfo(article.path()).fileName()),
                 article.path()};
}

QCoro::Task<Result<>> ArticleBuild::savePublic(Model::MyArticleModel &article, SiteBuildHooks hooks, Options options)
{
    QPointer<Model::MyArticleModel> guarded(&article);
    const QUuid siteId = article.vorlet() ? article.vorlet()->id() : QUuid();
    const BuildProblems::Underway underway(siteId);
    // The site's turn: a rebuild or render of the site under way finishes first.
    QCoro::Task<Ipfs::ActorQueue::Turn> entering = SiteRender::enterSite(siteId);
    const Ipfs::ActorQueue::Turn turn = co_await std::move(entering);
    if (!guarded)
        co_return fail(ErrorCode::Cancelled, u"The article was removed before it was built."_s);
    const QUuid id = guarded->id();
    const QString title = guarded->title();
    const std::shared_ptr<ArticleBuild> build = prepare(*guarded, std::move(hooks), std::move(options));
    // No temporaries in a co_await expression: g++ 12 destroys them twice.
    QFuture<Result<>> building = PoolWork::runIn(PageJobs::waitingPool(), [build] { return build->run(); });
    Result<> built = co_await building;
    PageSpare::releaseAll();
    QCoro::Task<QList<RecordWrites::Failure>> writing = build->recordWrites()->finish();
    const QList<RecordWrites::Failure> failures = co_await std::move(writing);
    if (built && !failures.isEmpty())
        built = fail(failures.constFirst().error);
    if (!siteId.isNull())
        BuildProblems::shared().noteArticle(siteId, id, built ? QString() : failureReason(title, built.error()));
    co_return built;
}

Result<> ArticleBuild::changeArticle(std::function<void(Model::MyArticleModel &)> change)
{
    if (!m_article)
        return fail(ErrorCode::Cancelled, u"The article was removed while it was built."_s);
    applyChange(std::move(change));
    m_recordChanged = true;
    return {};
}

void ArticleBuild::applyChange(std::function<void(Model::MyArticleModel &)> change)
{
    change(*m_articleCopy);
    m_changes.append(std::move(change));
}

void ArticleBuild::handOverChanges(std::function<void(Model::MyArticleModel &)> then)
{
    if (m_changes.isEmpty() && !m_recordChanged && !then)
        return;
    // One event for all of them: the build never waits for it, and waking the article's thread
    // once costs far less than once a change.
    QPointer<Model::MyArticleModel> article = m_article;
    QList<std::function<void(Model::MyArticleModel &)>> changes = std::move(m_changes);
    m_changes.clear();
    std::shared_ptr<RecordWrites> writes;
    std::shared_ptr<void> expected;
    QString name;
    if (m_recordChanged) {
        m_recordChanged = false;
        // Taken after the changes, so the record holds them all (and any change made on that
        // thread meanwhile). An article removed by then is not written again. Until the event
        // has run (or is dropped with the article), the writes wait for it.
        writes = m_options.recordWrites;
        expected = writes->expect();
        name = m_media.idText() + u' ' + m_media.title;
    }
    postToOwnerThread(article.data(), [article, changes = std::move(changes), writes, expected, name,
                                       then = std::move(then)] {
        for (const std::function<void(Model::MyArticleModel &)> &change : changes)
            change(*article);
        if (writes) {
            Model::MyArticleRecord record = article->record();
            // A record whose text could not be read back is not written without it.
            if (!article->isBodyMissing())
                writes->start(name, article->path(), [record = std::move(record)]() -> Result<QByteArray> {
                    return Model::JSONCoder::encode(Model::toJson(record));
                });
        }
        if (then)
            then(*article);
    });
}

void ArticleBuild::recordOperation(const QString &key)
{
    m_ops.insert(key, QDateTime::currentDateTimeUtc());
    const QDateTime when = m_ops.value(key);
    QPointer<Model::MyVorletModel> site = m_site;
    postToOwnerThread(site.data(), [site, key, when] { site->ops().insert(key, when); });
}

void ArticleBuild::removeDSStore()
{
    const QString title = m_media.title;
    const QDir folder(m_media.publicFolder);
    const auto removeFile = [&] {
        QFile file(folder.filePath(u".DS_Store"_s));
        if (m_media.publicFolder.isEmpty() || !file.exists())
            return;
        if (file.remove())
            MediaLog::debug(u"Removed .DS_Store for "_s + title);
        else
            MediaLog::debug(u"Failed to remove .DS_Store for "_s + title + u": "_s + file.errorString());
    };
    removeFile();
    if (!m_media.attachments || !m_media.attachments->contains(u".DS_Store"_s))
        return;
    QStringList names = *m_media.attachments;
    names.removeAll(u".DS_Store"_s);
    removeFile();
    names.sort();
    m_media.attachments = names;
    const Result<> saved = changeArticle([names](Model::MyArticleModel &article) {
        article.updateArticle([&](Model::ArticleFields &fields) { fields.attachments = names; });
    });
    if (saved)
        MediaLog::debug(u"Removed .DS_Store from attachments for "_s + title);
    else
        MediaLog::debug(u"Failed to remove .DS_Store from attachments for "_s + title + u": "_s + saved.error().message);
}

Result<> ArticleBuild::renderContent()
{
    if (m_media.content.isEmpty() || m_contentRendered)
        return {};
    std::optional<QString> html = convertedMarkdown(m_media.content, m_markdownSource);
    if (!html)
        return {};
    m_contentRendered = html;
    m_convertedContent = {m_media.content, *html};
    return changeArticle([html](Model::MyArticleModel &article) {
        article.update([&](Model::MyArticleFields &fields) { fields.contentRendered = html; });
    });
}

void ArticleBuild::savePdfPreview()
{
    const std::optional<ArticleMedia::PdfPreviewResult> preview = ArticleMedia::savePdfPreview(m_media);
    if (!preview)
        return;
    m_media.heroImage = preview->heroImage;
    if (preview->pixelSize) {
        m_media.heroImageWidth = preview->pixelSize->width();
        m_media.heroImageHeight = preview->pixelSize->height();
    }
    // Not a change of the record's own: the preview is made again by every build.
    const ArticleMedia::PdfPreviewResult result = *preview;
    const auto apply = [result](Model::MyArticleModel &article) {
        article.update([&](Model::MyArticleFields &fields) {
            fields.heroImage = result.heroImage;
            if (result.pixelSize) {
                fields.heroImageWidth = result.pixelSize->width();
                fields.heroImageHeight = result.pixelSize->height();
            }
        });
    };
    applyChange(apply);
}

void ArticleBuild::updateAttachmentCids()
{
    const AttachmentCids::CidUpdate update = AttachmentCids::updateAttachmentCids(m_media, m_hooks.cids);
    if (!update.attachments && !update.cids)
        return;
    if (update.attachments)
        m_media.attachments = update.attachments;
    if (update.cids)
        m_media.cids = update.cids;
    const Result<> saved = changeArticle([update](Model::MyArticleModel &article) {
        if (update.attachments)
            article.updateArticle([&](Model::ArticleFields &fields) { fields.attachments = update.attachments; });
        if (update.cids)
            article.update([&](Model::MyArticleFields &fields) { fields.cids = *update.cids; });
    });
    if (!saved)
        MediaLog::debug(u"Failed to save CIDs for "_s + m_media.title + u": "_s + saved.error().message);
}

void ArticleBuild::saveVideoThumbnail()
{
    if (const std::optional<QString> key = ArticleMedia::saveVideoThumbnail(m_media, m_ops))
        recordOperation(*key);
}

Result<> ArticleBuild::saveArticleHTML(PageJobs &jobs, PageStage *stage)
{
    const std::shared_ptr<const Template> page = m_options.siteTemplate;
    if (!page)
        return fail(VorletError::MissingTemplateError, ErrorCode::NotFound, u"The site's template is missing."_s);
    auto article = std::make_shared<ArticlePage>(m_options.articleSite
                                                     ? PageData::articlePage(*m_articleCopy, m_options.articleSite)
                                                     : PageData::articlePage(*m_articleCopy));
    // Both pages show the content converted once; the conversion of this build's content step
    // is the same one when it converted the same text.
    if (m_convertedContent && m_convertedContent->first == article->content && article->contentSource == m_markdownSource)
        article->contentHtml = m_convertedContent->second;
    else
        article->contentHtml = convertedMarkdown(article->content, article->contentSource);
    const QDir folder(m_media.publicFolder);
    const QString indexPath = folder.filePath(u"index.html"_s);
    const QString simplePath = folder.filePath(u"simple.html"_s);
    const QString title = m_media.title;
    const auto writeIndex = [page, article, indexPath, title, stage]() -> Result<> {
        Result<> written = PageJobs::writePage(indexPath, page->renderArticle(*article, false), stage);
        if (written)
            MediaLog::debug(u"HTML for "_s + title + u" saved to "_s + indexPath);
        return written;
    };
    const auto writeSimple = [page, article, simplePath, title, stage]() -> Result<> {
        if (!QFileInfo::exists(page->blogSimplePath()))
            return {};
        Result<> written = PageJobs::writePage(simplePath, page->renderArticle(*article, true), stage);
        if (written)
            MediaLog::debug(u"Simple HTML for "_s + title + u" saved to "_s + simplePath);
        return written;
    };
    if (m_options.rebuild) {
        // The other articles of the rebuild keep the processors busy, so the build renders both
        // pages itself: handing one to another thread and waiting for it cost more than it won.
        jobs.runHere(writeIndex);
        jobs.runHere(writeSimple);
        return {};
    }
    if (Result<> written = writeIndex(); !written)
        return written;
    return writeSimple();
}

void ArticleBuild::chooseHeroImage()
{
    const ArticleMedia::HeroImageChoice choice = ArticleMedia::heroImage(m_media);
    if (!choice.store && !choice.clearStored)
        return;
    if (choice.store) {
        m_media.heroImage = choice.name;
        if (choice.pixelSize) {
            m_media.heroImageWidth = choice.pixelSize->width();
            m_media.heroImageHeight = choice.pixelSize->height();
        }
    } else {
        m_media.heroImage.reset();
    }
    const MediaArticle media = m_media;
    const bool storeSize = choice.store && choice.pixelSize.has_value();
    const Result<> saved = changeArticle([media, storeSize](Model::MyArticleModel &article) {
        article.update([&](Model::MyArticleFields &fields) {
            fields.heroImage = media.heroImage;
            if (storeSize) {
                fields.heroImageWidth = media.heroImageWidth;
                fields.heroImageHeight = media.heroImageHeight;
            }
        });
    });
    if (!saved)
        MediaLog::debug(u"Failed to save hero image for "_s + m_media.title + u": "_s + saved.error().message);
}

void ArticleBuild::saveHeroGrid()
{
    const ArticleMedia::HeroGridResult grid = ArticleMedia::saveHeroGrid(m_media, m_ops);
    if (grid.setHasHeroGrid) {
        applyChange([](Model::MyArticleModel &article) { article.setHasHeroGrid(true); });
    }
    if (grid.completedKey)
        recordOperation(*grid.completedKey);
}

Result<> ArticleBuild::savePublicRecord(PageStage *stage)
{
    if (!m_article)
        return fail(ErrorCode::Cancelled, u"The article was removed while it was built."_s);
    const Model::PublicArticleModel record =
        m_articleCopy->publicArticle([](const QString &file) { return MediaFile::durationSeconds(file); });
    const QString path = m_articleCopy->publicInfoPath();
    // Made again from the article's record by every build, like the pages.
    return PageFile::write(path, Model::JSONCoder::encode(Model::toJson(record)), stage);
}

void ArticleBuild::copyToSlugFolder(PageStage *stage)
{
    if (!m_slug || m_slug->isEmpty() || m_siteFolder.isEmpty())
        return;
    const std::optional<QString> name = PublicNames::slugFolderName(*m_slug);
    if (!name) {
        MediaLog::debug(u"Slug "_s + *m_slug + u" of "_s + m_media.title + u" is not a folder name, not copied"_s);
        return;
    }
    // Replaced as a whole, never seen half copied; a link is left alone. Its files are the
    // article folder's own, by hard links, so that large media take their space once: it is
    // copied once the article's pages are in their places.
    const auto copy = [source = m_media.publicFolder, target = QDir(m_siteFolder).filePath(*name)] {
        (void)SiteFiles::replaceFolderWithLinks(source, target);
    };
    if (stage)
        stage->afterCommit(copy);
    else
        copy();
}

void ArticleBuild::announce()
{
    if (!m_article)
        return;
    // After the build's changes, in the same event.
    const QString line = u"Sending notification: myArticleBuilt "_s + m_media.idText() + u' ' + m_media.title;
    handOverChanges([line](Model::MyArticleModel &article) {
        MediaLog::debug(line);
        Model::NotificationCenter::instance().post(Model::NotificationName::myArticleBuilt,
                                                   QVariant::fromValue<QObject *>(&article));
    });
    // A rebuild asks once for all its articles, when the site is complete.
    if (!m_options.rebuild)
        m_hooks.relaunchApiIfEnabled();
}

Result<> ArticleBuild::run()
{
    if (m_unreadable) {
        MediaLog::debug(u"Not building "_s + m_media.title + u": "_s + m_unreadable->message);
        return fail(*m_unreadable);
    }
    // The build's progress lines are written together when it ends.
    const PrintGathering lines;
    // The build's own copy of the article and its site, made and dropped on this thread.
    if (m_siteRecord)
        m_siteCopy = std::make_unique<Model::MyVorletModel>(*m_siteRecord);
    m_articleCopy = std::make_unique<Model::MyArticleModel>(m_record);
    m_articleCopy->setVorlet(m_siteCopy.get());
    m_articleCopy->setHasHeroGrid(m_hasHeroGrid);
    const Result<> built = runSteps();
    // A step that ended the build early leaves its changes to be written all the same.
    handOverChanges();
    m_articleCopy.reset();
    m_siteCopy.reset();
    return built;
}

Result<> ArticleBuild::runSteps()
{
    BuildTiming timing(m_media.title);
    // A template one of whose pages does not parse writes none of the site's files: the pages
    // it could make would stand beside pages of an earlier build. (A missing template still
    // makes the post's media and stops at its pages.)
    if (m_options.siteTemplate && m_options.siteTemplate->problem())
        return SiteFiles::usableTemplate(m_options.siteTemplate.get());
    removeDSStore();
    // A post whose folder is gone (a send cut off before it made it, a folder removed by hand)
    // gets it back, and its files are made anew: without it none could be written, and a
    // rebuild, which writes nothing when a post fails, would fail for the whole site.
    if (!m_media.publicFolder.isEmpty() && !QFileInfo(m_media.publicFolder).isDir()
        && !QDir().mkdir(m_media.publicFolder))
        return fail(ErrorCode::Io, QCoreApplication::translate("Vorlet", "Could not make the folder of the post %1.").arg(m_media.title), m_media.publicFolder);

    // The public files wait in a stage until all are made: a build that fails leaves the
    // article's folder as it was. A rebuild's stage waits for the whole site.
    PageStage ownStage;
    PageStage *stage = m_options.stage ? m_options.stage.get() : &ownStage;
    // The Markdown copy is written by a job of its own while the pages are made, except while
    // rebuilding, when the site's other builds keep the processors busy and the build writes it
    // itself; every write is finished before the slug folder copies the article folder.
    PageJobs jobs;
    if (!m_media.publicFolder.isEmpty()) {
        const QString path = QDir(m_media.publicFolder).filePath(u"article.md"_s);
        const QByteArray text = (m_media.title + u"\n\n"_s + m_media.content).toUtf8();
        const QString title = m_media.title;
        const auto writeMarkdown = [path, text, title, stage]() -> Result<> {
            if (Result<> written = PageFile::write(path, text, stage); !written)
                MediaLog::debug(u"Failed to write article.md for "_s + title + u": "_s + written.error().detail);
            return {};
        };
        if (m_options.rebuild)
            jobs.runHere(writeMarkdown);
        else
            jobs.start(writeMarkdown);
    }

    if (Result<> content = renderContent(); !content)
        return content;
    timing.logStep(u"ContentRendered"_s);

    CoverImage::saveCoverImage(m_media);
    savePdfPreview();
    timing.logStep(u"SaveCoverImage"_s);

    const std::optional<QString> coverCid = CoverImage::coverImageCid(m_media, m_hooks.cids);
    timing.logStep(u"CoverImageCID"_s);

    updateAttachmentCids();
    timing.logStep(attachmentCidsStep);

    if (ArticleMedia::hasVideoContent(m_media))
        saveVideoThumbnail();
    timing.logStep(u"VideoThumbnail"_s);

    const NFTMetadataWriter::TemplateFlag flag{
        m_options.siteTemplate != nullptr,
        m_options.siteTemplate && m_options.siteTemplate->generateNFTMetadata.value_or(false)};
    if (Result<> nft = NFTMetadataWriter::saveNFTMetadata(m_media, flag, coverCid, m_hooks.cids); !nft)
        return nft;
    timing.logStep(u"NFTMetadata"_s);

    // The pages, the site's lists and "article.json" all name the picture chosen here.
    chooseHeroImage();
    if (Result<> pages = saveArticleHTML(jobs, stage); !pages)
        return pages;
    timing.logStep(u"ArticleHTML"_s);

    saveHeroGrid();
    timing.logStep(u"HeroGrid"_s);

    if (const std::optional<QSize> size = ArticleMedia::heroImageSizeUpdate(m_media)) {
        m_media.heroImageWidth = size->width();
        m_media.heroImageHeight = size->height();
        const QSize pixels = *size;
        const Result<> saved = changeArticle([pixels](Model::MyArticleModel &article) {
            article.update([&](Model::MyArticleFields &fields) {
                fields.heroImageWidth = pixels.width();
                fields.heroImageHeight = pixels.height();
            });
        });
        if (!saved)
            MediaLog::debug(u"Failed to save hero image size for "_s + m_media.title + u": "_s + saved.error().message);
    }
    timing.logStep(u"HeroImageSize"_s);

    if (Result<> pages = jobs.finish(); !pages)
        return pages;
    if (Result<> record = savePublicRecord(stage); !record)
        return record;
    if (!m_options.stage) {
        if (Result<> committed = ownStage.commit(); !committed)
            return committed;
    }
    copyToSlugFolder(m_options.stage.get());
    timing.logStep(slugFolderStep);

    announce();
    return {};
}

void ArticleBuild::removeSlugFolder(const Model::MyVorletModel &site, const QString &slug)
{
    const std::optional<QString> name = PublicNames::slugFolderName(slug);
    if (!name)
        return;
    const QString target = QDir(site.publicBasePath()).filePath(*name);
    const QFileInfo existing(target);
    if (existing.isDir() && !existing.isSymLink())
        (void)FolderTree::remove(target);
}

void ArticleBuild::remove(Model::MyArticleModel &article)
{
    Model::MyVorletModel *site = article.vorlet();
    // The site's pages still name the post until the render its caller asks for next.
    const BuildProblems::Underway underway(site ? site->id() : QUuid());
    if (const std::optional<QString> slug = article.slug(); site && slug && !slug->isEmpty())
        removeSlugFolder(*site, *slug);
    const QString record = article.path();
    const QString folder = article.publicBasePath();
    QFile::remove(record);
    (void)FolderTree::remove(folder);
    if (!site || !site->articles())
        return;
    QList<Model::MyArticleModel *> articles = *site->articles();
    const QUuid id = article.id();
    articles.removeIf([&](const Model::MyArticleModel *other) { return other->id() == id; });
    site->setArticles(articles);
}

} // namespace Vorlet::Render
