#pragma once

#include <model/myarticlemodel.h>
#include <platform/result.h>

#include <QCoroTask>
#include <QDateTime>

#include <functional>
#include <optional>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Publish {

// Loads the edit-draft folder of an article (the writer provides it); an error means no draft.
using ArticleDraftLoader = std::function<Result<QObject *>(const QString &folder, Model::MyArticleModel &article)>;
// Builds an article's public files (the renderer provides it).
using ArticleBuild = std::function<QCoro::Task<Result<>>(Model::MyArticleModel *article)>;

// A new article of `site` made from a draft: a fresh id, the link "/<ID>/" unless one is given,
// and its public folder. Neither saved nor added to the site: the caller does both.
[[nodiscard]] Result<Model::MyArticleModel *> composeMyArticle(Model::MyVorletModel &site,
                                                               const QString &title,
                                                               const QString &content,
                                                               const std::optional<QString> &summary,
                                                               const std::optional<QString> &link,
                                                               const QDateTime &created);

// One entry of the site's "Articles" folder: "<ID>.<any extension>" whose record has that id.
[[nodiscard]] Result<Model::MyArticleModel *> loadMyArticle(const QString &path, Model::MyVorletModel &site,
                                                            const ArticleDraftLoader &loadDraft = {});

[[nodiscard]] Result<> saveMyArticle(const Model::MyArticleModel &article);

// Pinned articles first, the most recently pinned on top, then the others newest first.
bool isOrderedBefore(const Model::MyArticleModel *a, const Model::MyArticleModel *b);
// A stable sort by isOrderedBefore.
void sortMyArticles(QList<Model::MyArticleModel *> &articles);

// Flips the to-do item the article page reports, saves the article and rebuilds its page.
void toggleToDo(Model::MyArticleModel *article, const QString &itemId, ArticleBuild build = {});

// Asks the preferred public gateway for the article's page, its record, and then, in the
// background, its attachments, video thumbnail and hero grid. Nothing is fetched when the
// site's `prewarmNewPost` is false.
QCoro::Task<> prewarmArticle(Model::MyArticleModel *article);

} // namespace Vorlet::Publish
