#pragma once

#include "articlepage.h"
#include "templatesetting.h"

#include <platform/result.h>
#include <templating/valuemap.h>

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace Vorlet::Templating {
class Environment;
}

namespace Vorlet::Render {

// One loaded template folder: its "template.json", the paths of its page templates and
// assets, and the fingerprint of its style sheet. Made only by load(); never changes after
// that, so renders on several threads share one instance.
class Template final
{
    Q_DISABLE_COPY_MOVE(Template)
public:
    // Loads the folder, or gives nothing (with one log line naming the first failed check):
    // "template.json" present and readable, "templates/blog.html" present, "assets" present.
    // Every page template under "templates" is parsed then: the first that does not parse is
    // the template's problem(); such a template is loaded all the same, so its sites' builds
    // fail with that reason and the application can show it.
    static std::shared_ptr<const Template> load(const QString &folder);
    // The same, with the reason for the user when the folder does not load.
    [[nodiscard]] static Result<std::shared_ptr<const Template>> loadChecked(const QString &folder);
    ~Template();

    const QString &id() const { return name; }

    QString name;
    QString description;
    QString author;
    QString version;
    std::optional<int> idealItemsPerPage; // readers use 10 (itemsPerPage())
    std::optional<bool> generateIndexPagination;
    std::optional<bool> generateTagPages;
    std::optional<bool> generateArchive;
    std::optional<int> buildNumber; // readers use 1
    std::optional<bool> generateNFTMetadata;
    std::optional<QMap<QString, TemplateSetting>> settings;

    const QString &path() const { return m_path; } // the folder it was loaded from
    // Why the template does not load for its pages: the place and the reason of the first page
    // template that does not parse ("article.html, line 3: ..."), or nothing.
    const std::optional<QString> &problem() const { return m_problem; }
    QString templatesPath() const;                 // path/templates
    QString blogPath() const;
    QString blogSimplePath() const;
    QString indexPath() const;
    QString tagsPath() const;
    QString archivePath() const;
    QString assetsPath() const;
    QString styleCSSPath() const;
    // Lower-case hex SHA-256 of the style sheet as it was on first use, or nothing when it
    // could not be read; kept for the object's life.
    std::optional<QString> styleCSSHash() const;

    // Articles per index page: idealItemsPerPage, or 10 when absent or below 1.
    int itemsPerPage() const;

    // Page renders. All of them share one engine environment rooted at templatesPath() with the
    // program's filters, made on first use: each page template is read and parsed once for the
    // object's life, so changed template files are seen by the next load(). Each render puts the page's keys and the site's custom code into the context and
    // renders the page template; the engine's errors come back unchanged. A page whose
    // Markdown cannot be converted, an article without site, or a caller's context without a
    // site document "vorlet" and an own site "my_vorlet" fails with RenderMarkdownError.
    [[nodiscard]] Result<QString> renderArticle(const ArticlePage &article, bool forSimpleHTML) const;
    // Index and tag pages ("index.html"): the caller's "page" and "pages" give the pagination.
    [[nodiscard]] Result<QString> renderIndex(const Templating::ValueMap &context) const;
    [[nodiscard]] Result<QString> renderTags(const Templating::ValueMap &context) const;
    [[nodiscard]] Result<QString> renderArchive(const Templating::ValueMap &context) const;

    // "page<N+1>.html" while page < pages, "page<N-1>.html" from page 2 on; a page or page
    // count that is not an integer counts as 1.
    static std::optional<QString> nextPageName(const Templating::Value &page, const Templating::Value &pages);
    static std::optional<QString> previousPageName(const Templating::Value &page);

    // The template's preview folder: <user's private preview folder>/<name as a safe folder
    // name>, holding a copy of "assets" and the preview pages in "preview".
    QString previewFolder() const;
    void prepareTemporaryAssetsForPreview() const;
    // Renders a demo article (kind 1: an index page listing it) and writes it to
    // preview/index.html (kind 1) or preview/blog.html; gives that file's path, or nothing.
    std::optional<QString> renderPreview(int kind) const;
    // The same, with the reason when it fails ("blog.html, line 3: ...").
    [[nodiscard]] Result<QString> renderPreviewChecked(int kind) const;
    // Where every template's preview folder lives: private to the user (0700).
    static QString previewRoot();

    // The description as "template.json" holds it: required keys always, optional ones when
    // present.
    QJsonObject toJson() const;
    // Decodes a "template.json" document; a listed key with a value of the wrong kind fails.
    [[nodiscard]] static Result<std::shared_ptr<Template>> fromJson(const QByteArray &json);

private:
    Template() = default;

    [[nodiscard]] Result<QString> renderPage(const QString &fileName, const Templating::ValueMap &context) const;
    [[nodiscard]] Result<QString> renderListPage(const Templating::ValueMap &context, const QString &kind,
                                                 const QString &titleSuffix, const QString &fileName) const;
    Templating::ValueMap commonKeys(const QMap<QString, QString> &userSettings) const;
    // The keys index, tags and archive pages share; the caller's context holds both sites.
    Templating::ValueMap listPageKeys(const Templating::ValueMap &caller, const QString &pageTitle) const;
    Templating::Value settingsValue() const;

    const Templating::Environment &pages() const;
    std::optional<QString> checkPages() const;

    QString m_path;
    std::optional<QString> m_problem;
    mutable std::once_flag m_pagesOnce;
    mutable std::unique_ptr<const Templating::Environment> m_pages;
    mutable std::once_flag m_hashOnce;
    mutable std::optional<QString> m_styleCSSHash;
};

// The name a window or a preview shows for the template stored as `name`: the edition's own
// built-in template is called by the running edition's name, every other template by its own.
[[nodiscard]] QString shownTemplateName(const QString &name);

} // namespace Vorlet::Render
