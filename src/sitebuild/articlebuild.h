#pragma once

#include "sitebuildhooks.h"

#include <model/myarticlerecord.h>
#include <model/myvorletrecord.h>

#include <platform/result.h>
#include <render/articlepage.h>
#include <render/md2html.h>
#include <render/media/mediaarticle.h>

#include <QCoroTask>
#include <QPointer>

#include <memory>

namespace Vorlet::Model {
class MyArticleModel;
class MyVorletModel;
} // namespace Vorlet::Model

namespace Vorlet::Render {

class PageStage;
class RecordWrites;
class Template;

// Builds one article's public folder in its fixed order of steps (Markdown copy, rendered
// content, cover and PDF preview, identifiers, video thumbnail, NFT metadata, pages, hero grid
// and size, "article.json", slug folder), printing a timing line after each. prepare() copies
// what the build reads of the article and its site on their thread; run() may then work on any
// thread and never waits for that thread: it builds from its copy, and every change it makes is
// applied to the models on their thread afterwards, in order, without waiting. When the build
// changed the article, the article's thread then hands the record as it stands to the build's
// RecordWrites, whose owner waits for it. Every other job the build starts is finished when
// run() returns.
class ArticleBuild final
{
    Q_DISABLE_COPY_MOVE(ArticleBuild)
public:
    struct Options
    {
        // Part of a site rebuild: the two pages are rendered in parallel jobs.
        bool rebuild = false;
        // The site's template when the caller has it already; else it is looked up by name.
        std::shared_ptr<const Template> siteTemplate;
        // What article pages read of the site, when the caller gathered it once for many
        // articles; else it is gathered for this article.
        std::shared_ptr<const ArticleSite> articleSite;
        // Where the record write goes, on the article's thread; made by prepare() when empty.
        std::shared_ptr<RecordWrites> recordWrites;
        // Where the build's public files wait for the caller to commit them (the slug folder is
        // copied then); without one, the build commits its own files once all are made.
        std::shared_ptr<PageStage> stage;
    };

    // The names of the two steps whose names are the program's own choice.
    static inline const QString attachmentCidsStep = QStringLiteral("AttachmentCIDs");
    static inline const QString slugFolderStep = QStringLiteral("SlugFolder");

    ~ArticleBuild();

    [[nodiscard]] static std::shared_ptr<ArticleBuild> prepare(Model::MyArticleModel &article, SiteBuildHooks hooks,
                                                               Options options);
    [[nodiscard]] Result<> run();
    [[nodiscard]] const std::shared_ptr<RecordWrites> &recordWrites() const { return m_options.recordWrites; }
    // The article's content as HTML once run() has ended (converted by it or kept from before).
    [[nodiscard]] const std::optional<QString> &contentRendered() const { return m_contentRendered; }

    // The reason a post's build failed, as the user reads it: the post and what went wrong.
    [[nodiscard]] static QString failureReason(const QString &title, const Error &error);
    // The failure for a post whose text could not be read back from its record (removed, cut
    // short, another post's): it is neither built nor exported, which would write it empty.
    [[nodiscard]] static std::optional<Error> unreadableText(const Model::MyArticleModel &article);

    // prepare() and run() on a worker thread, in the site's turn; the caller's thread is free
    // meanwhile. The outcome is the post's build problem (none once it built).
    [[nodiscard]] static QCoro::Task<Result<>> savePublic(Model::MyArticleModel &article, SiteBuildHooks hooks,
                                                          Options options);

    // Removes the article's files and takes it out of its site's list; never fails. The caller
    // asks for the site's render next, in the same event.
    static void remove(Model::MyArticleModel &article);
    // Removes Public/<site id>/<slug> when the slug names a slug folder and it is there.
    static void removeSlugFolder(const Model::MyVorletModel &site, const QString &slug);

private:
    ArticleBuild() = default;

    void removeDSStore();
    void saveArticleRecord();
    [[nodiscard]] Result<> renderContent();
    void savePdfPreview();
    void updateAttachmentCids();
    void saveVideoThumbnail();
    [[nodiscard]] Result<> saveArticleHTML(class PageJobs &jobs, PageStage *stage);
    // Searches the picture attachments for the hero image and stores what it finds.
    void chooseHeroImage();
    void saveHeroGrid();
    [[nodiscard]] Result<> savePublicRecord(PageStage *stage);
    // At once, or when `stage` is committed.
    void copyToSlugFolder(PageStage *stage);
    void announce();
    void recordOperation(const QString &key);
    [[nodiscard]] Result<> runSteps();
    // Applies a change of the record to the build's copy at once and to the article on its
    // thread later; the record is written once, after the build's last change.
    [[nodiscard]] Result<> changeArticle(std::function<void(Model::MyArticleModel &)> change);
    // Applies a change to the build's copy at once and to the article with the next hand-over.
    void applyChange(std::function<void(Model::MyArticleModel &)> change);
    // Hands the changes made so far to the article's thread in one event: they are applied in
    // order, the record (when the build changed it) goes to the record writes, then `then` runs.
    void handOverChanges(std::function<void(Model::MyArticleModel &)> then = {});

    QPointer<Model::MyArticleModel> m_article;
    QPointer<Model::MyVorletModel> m_site;
    // What the build reads, copied by prepare(); the models made of them live in run() only.
    Model::MyArticleRecord m_record;
    std::optional<Model::MyVorletRecord> m_siteRecord;
    bool m_hasHeroGrid = false;
    std::unique_ptr<Model::MyVorletModel> m_siteCopy;
    std::unique_ptr<Model::MyArticleModel> m_articleCopy;
    SiteBuildHooks m_hooks;
    Options m_options;
    MediaArticle m_media;
    OperationDates m_ops;
    std::optional<QString> m_contentRendered;
    // The Markdown the content step converted and what it gave.
    std::optional<std::pair<QString, QString>> m_convertedContent;
    std::optional<QString> m_slug;
    MarkdownSource m_markdownSource = MarkdownSource::Own;
    QString m_siteFolder;
    // The post's text could not be read: run() builds nothing and gives this.
    std::optional<Error> m_unreadable;
    // Changes made to the copy that the article has not been handed yet.
    QList<std::function<void(Model::MyArticleModel &)>> m_changes;
    bool m_recordChanged = false;
};

} // namespace Vorlet::Render
