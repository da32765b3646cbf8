#pragma once

#include <platform/result.h>

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

namespace Vorlet::Model {
class MyArticleModel;
class MyVorletModel;
}

namespace Vorlet::Store {

class VorletStore;

// What an import calls of the site build, publishing and the library; the application's
// composition root fills every entry.
struct ArticleImportServices
{
    // Builds the article's public folder, its pages included, before it returns.
    std::function<QCoro::Task<Result<>>(Model::MyArticleModel *article)> buildArticle;
    std::function<Result<>(Model::MyVorletModel &site)> copyTemplateAssets;
    std::function<QCoro::Task<Result<>>(Model::MyVorletModel *site)> renderSite;
    // Publishes the site the store holds; not awaited by the import.
    std::function<QCoro::Task<Result<>>(Model::MyVorletModel *site)> publish;
    std::function<QCoro::Task<>(Model::MyArticleModel *article)> prewarm;
    // From the selection of the single imported article to the notice that scrolls to it.
    int scrollDelayMs = 500;
};

// A single article carried as a folder: a copy of its public folder, "<title>.post" (or
// ".article"), and read back into one of the user's own sites as a new article.
namespace ArticlePackage {

// ".post" when the post flag is set, else ".article".
QString extension(bool post);
// The title made safe for a file name, or the article's id when nothing of it is left, then
// the extension.
QString packageName(const Model::MyArticleModel &article, bool post);

// Copies the article's public folder into `destinationFolder` as a package and gives its path.
// FileExistsError when anything is at that path; a failed copy leaves nothing behind (it is
// put together under a hidden name and renamed when whole). Links in the article's folder are
// not copied.
[[nodiscard]] Result<QString> exportArticle(const Model::MyArticleModel &article, const QString &destinationFolder,
                                            bool post);

// The import command and files opened from the desktop: the URLs with the package extension,
// in order (InternalError when none); into the only own site at once (VorletNotExistsError
// when there is none), or with two or more the store's site picker opens with the URLs and
// the post flag, and the import goes on when a site is chosen.
QCoro::Task<Result<>> importArticles(VorletStore &store, QList<QUrl> urls, bool post,
                                     ArticleImportServices services);

// Imports the packages into `site` as new articles, all or none: each package is checked
// (no links or special files, its "article.json" readable, names from it single path
// components, its attachments present, not a copy of one of the site's articles) and copied
// and built; the first failure removes every article this import wrote and is returned.
// Then the site's list, tags, record and public pages are brought up to date, and the site
// (the store's own object, never a copy read again) is selected and published in the
// background.
// ImportVorletArticlePublishingError while the site publishes (checked before each write
// into its public folder).
QCoro::Task<Result<>> importArticlesToSite(VorletStore &store, QList<QUrl> urls, QPointer<Model::MyVorletModel> site,
                                           bool post, ArticleImportServices services);

// The picker's choice: closes it and imports the waiting URLs into `site` with the post flag
// they came with; a failure shows the store's alert "Failed to Import Posts" (or "Articles").
QCoro::Task<> chooseSite(VorletStore &store, QPointer<Model::MyVorletModel> site, ArticleImportServices services);
// The picker's "Cancel": closes it and forgets the waiting URLs.
void cancelPicker(VorletStore &store);

// The picker's texts for the post flag.
QString pickerTitle(bool post);
QString pickerFailureTitle(bool post);

} // namespace ArticlePackage

} // namespace Vorlet::Store
