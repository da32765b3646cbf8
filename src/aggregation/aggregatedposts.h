#pragma once

#include "aggregationservices.h"

#include <platform/result.h>

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

namespace Vorlet::Model {
class MyArticleModel;
class MyVorletModel;
} // namespace Vorlet::Model

namespace Vorlet::Aggregation {

// The posts of a site that came from other sites, and what the run and the sheet do with them.
namespace AggregatedPosts {

// The site's articles (none when the list is not loaded).
QList<Model::MyArticleModel *> articlesOf(const Model::MyVorletModel &site);
// The first article whose originalPostID is `key`.
Model::MyArticleModel *findByOriginalPostID(const Model::MyVorletModel &site, const QString &key);

// The distinct originalSiteDomain values of the site's posts, in order of first appearance.
QStringList sourceDomains(const Model::MyVorletModel &site);
// How many of the site's posts carry that originalSiteDomain.
int postCount(const Model::MyVorletModel &site, const QString &domain);

// Writes the new article's record and makes its public folder.
[[nodiscard]] Result<> writeNewArticle(Model::MyArticleModel &article);
// Puts the article in the site's list, in the site's order.
void addToSite(Model::MyVorletModel &site, Model::MyArticleModel *article);
// The site's tags made from its articles' tags, and the record saved; a failure is ignored.
void saveSiteTags(Model::MyVorletModel &site);
// Builds the article's public files; a failure is ignored.
QCoro::Task<> buildArticle(QPointer<Model::MyArticleModel> article, AggregationServices services);
// A new post made whole: put in the site's list, built, and the store's article list refreshed.
QCoro::Task<> finishNewPost(QPointer<Model::MyVorletModel> site, QPointer<Model::MyArticleModel> article,
                            AggregationServices services);

// Removes every post of the site whose originalSiteDomain is `domain`, then saves the site's
// tags and renders the site; the first of those that failed is the outcome. Not published; the
// store's status fields are left alone.
QCoro::Task<Result<>> deleteAggregatedPosts(QPointer<Model::MyVorletModel> site, QString domain,
                                            AggregationServices services);

// A new post that could not be made whole: the failure logged for its source, the object gone
// (what was written for it stays on disk).
void dropNewPost(Model::MyArticleModel *article, const QString &source, const Error &error);

// "Aggregation: failed to fetch <what>: <description>".
void logFetchFailure(const QString &what, const Error &error);

} // namespace AggregatedPosts

} // namespace Vorlet::Aggregation
