/*
 * Works on the posts a site took from other sites: finding and counting them, writing new ones,
 * and deleting all of one domain. A new post goes through writeNewArticle first and finishNewPost
 * after, which lists it, builds it and refreshes the store; dropNewPost is the way out when that
 * fails. Work that suspends holds the site and article through QPointer and tests them again after
 * a wait, because either can be deleted meanwhile.
 */
#include "aggregatedposts.h"

#include <model/urlutils.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <publish/debugline.h>
#include <publish/lifecycle/myarticlelifecycle.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <sitebuild/articlebuild.h>
#include <store/vorletstore.h>

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace Vorlet::Aggregation::AggregatedPosts {

// Returns a list of its own, so a caller can loop over it while the site's list changes.
QList<Model::MyArticleModel *> articlesOf(const Model::MyVorletModel &site)
{
    return site.articles().value_or(QList<Model::MyArticleModel *>());
}

Model::MyArticleModel *findByOriginalPostID(const Model::MyVorletModel &site, const QString &key)
{
    for (Model::MyArticleModel *article : articlesOf(site)) {
        if (article->originalPostID() == key)
            return article;
    }
    return nullptr;
}

QStringList sourceDomains(const Model::MyVorletModel &site)
{
    QStringList domains;
    for (const Model::MyArticleModel *article : articlesOf(site)) {
        const std::optional<QString> domain = article->originalSiteDomain();
        // Posts from a, b and a again give [a, b]; posts without a domain are left out.
        if (domain && !domains.contains(*domain))
            domains.append(*domain);
    }
    return domains;
}

int postCount(const Model::MyVorletModel &site, const QString &domain)
{
    int count = 0;
    // A post without a domain equals no string, so it is not counted even when the domain asked
    // for is empty.
    for (const Model::MyArticleModel *article : articlesOf(site))
        count += article->originalSiteDomain() == domain ? 1 : 0;
    return count;
}

Result<> writeNewArticle(Model::MyArticleModel &article)
{
    if (Result<> saved = Publish::saveMyArticle(article); !saved)
        return saved;
    // The record is already on disk here and stays there when the folder can't be made.
    const QString folder = article.publicBasePath();
    if (!QFileInfo::exists(folder) && !Vorlet::Model::URLUtils::makeFolder(folder))
        return fail(ErrorCode::Io, u"The folder \"%1\" could not be made."_s.arg(folder), folder);
    return {};
}

void addToSite(Model::MyVorletModel &site, Model::MyArticleModel *article)
{
    // The list is changed and sorted as a copy, then set once, so the site is never given an
    // unsorted list. A site whose list was not loaded gets one holding just this article.
    QList<Model::MyArticleModel *> articles = articlesOf(site);
    articles.append(article);
    Publish::sortMyArticles(articles);
    site.setArticles(articles);
}

void saveSiteTags(Model::MyVorletModel &site)
{
    const Model::StringMap tags = site.allTags();
    site.update([&](Model::MyVorletRecord &record) { record.tags = tags; });
    (void)Publish::saveMyVorlet(site);
}

QCoro::Task<> buildArticle(QPointer<Model::MyArticleModel> article, AggregationServices services)
{
    if (article && services.buildArticle)
        (void)co_await services.buildArticle(article.data());
}

QCoro::Task<> finishNewPost(QPointer<Model::MyVorletModel> site, QPointer<Model::MyArticleModel> article,
                            AggregationServices services)
{
    if (!site || !article)
        co_return;
    // Listed before it is built, so a post whose build fails is still in the site's list.
    addToSite(*site, article);
    co_await buildArticle(article, services);
    // The site may have been deleted during the build.
    if (site && services.store)
        services.store->refreshSelectedArticles();
}

QCoro::Task<Result<>> deleteAggregatedPosts(QPointer<Model::MyVorletModel> site, QString domain,
                                            AggregationServices services)
{
    if (!site)
        co_return Result<>{};
    for (Model::MyArticleModel *article : articlesOf(*site)) {
        if (article->originalSiteDomain() == domain)
            Render::ArticleBuild::remove(*article);
    }
    // Collected after the removals, so a tag carried just by removed posts disappears from the
    // record.
    const Model::StringMap tags = site->allTags();
    site->update([&](Model::MyVorletRecord &record) { record.tags = tags; });
    Result<> outcome = Publish::saveMyVorlet(*site);
    if (services.renderSite) {
        QCoro::Task<Result<>> rendering = services.renderSite(site.data());
        const Result<> rendered = co_await std::move(rendering);
        // Rendering runs even when the save failed, and the save's error is then the one returned.
        if (outcome && !rendered)
            outcome = rendered;
    }
    if (site && services.store)
        services.store->refreshSelectedArticles();
    co_return outcome;
}

void dropNewPost(Model::MyArticleModel *article, const QString &source, const Error &error)
{
    logFetchFailure(source, error);
    // Sites hold plain article pointers, so the article must not be in a list yet, and the caller
    // can't use it after this.
    delete article;
}

void logFetchFailure(const QString &what, const Error &error)
{
    QString description = error.message;
    // Message "Timed out" with detail "60 s" becomes "Timed out (60 s)".
    if (!error.detail.isEmpty())
        description += u" ("_s + error.detail + u')';
    Publish::printDebugLine(u"Aggregation: failed to fetch "_s + what + u": "_s + description);
}

} // namespace Vorlet::Aggregation::AggregatedPosts
