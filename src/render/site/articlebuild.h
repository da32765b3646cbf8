#pragma once

#include "sitebuildhooks.h"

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

class Template;

// Builds one article's public folder in its fixed order of steps (Markdown copy, rendered
// content, cover and PDF preview, identifiers, video thumbnail, NFT metadata, pages, hero grid
// and size, "article.json", slug folder), printing a timing line after each. prepare() reads
// the article on its own thread; run() may then work on any thread: every change of the models
// goes back to the article's thread (the record is then written once by the build's thread),
// and every job the build starts is finished when run() returns.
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
    };

    // The names of the two steps whose names are the program's own choice.
    static inline const QString attachmentCidsStep = QStringLiteral("AttachmentCIDs");
    static inline const QString slugFolderStep = QStringLiteral("SlugFolder");

    [[nodiscard]] static std::shared_ptr<ArticleBuild> prepare(Model::MyArticleModel &article, SiteBuildHooks hooks,
                                                               Options options);
    [[nodiscard]] Result<> run();

    // prepare() and run() on a worker thread; the caller's thread is free meanwhile.
    [[nodiscard]] static QCoro::Task<Result<>> savePublic(Model::MyArticleModel &article, SiteBuildHooks hooks,
                                                          Options options);

    // Removes the article's files and takes it out of its site's list; never fails.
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
    [[nodiscard]] Result<> saveArticleHTML(class PageJobs &jobs);
    // Searches the picture attachments for the hero image and stores what it finds.
    void chooseHeroImage();
    void saveHeroGrid();
    [[nodiscard]] Result<> savePublicRecord();
    void copyToSlugFolder();
    void announce();
    void recordOperation(const QString &key);
    [[nodiscard]] Result<> runSteps();
    // Applies a change to the article on its thread; the record is written later, once.
    [[nodiscard]] Result<> changeArticle(const std::function<void(Model::MyArticleModel &)> &change);
    // The write of the article's record as it is now, when a change is not written yet.
    [[nodiscard]] std::function<Result<>()> takeRecordWrite();

    QPointer<Model::MyArticleModel> m_article;
    QPointer<Model::MyVorletModel> m_site;
    SiteBuildHooks m_hooks;
    Options m_options;
    MediaArticle m_media;
    OperationDates m_ops;
    std::optional<QString> m_contentRendered;
    std::optional<QString> m_slug;
    MarkdownSource m_markdownSource = MarkdownSource::Own;
    QString m_siteFolder;
    bool m_recordChanged = false;
};

} // namespace Vorlet::Render
