/*
 * Turns the posts of a web feed into new articles of a site. The feed is fetched and parsed, then
 * each post with an unknown link is written as an article, given its social image and finished
 * through AggregatedPosts. The site can be destroyed while the coroutine is suspended, so its
 * QPointer is tested again after each co_await before it is used.
 */
#include "feedsource.h"

#include "aggregatedposts.h"
#include "socialimage.h"

#include <following/feedutils.h>
#include <following/remoteurl.h>
#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <publish/debugline.h>

#include <QSet>

using namespace Qt::StringLiterals;

namespace Vorlet::Aggregation {

static Model::MyArticleModel *newPostFromFeed(Model::MyVorletModel &site, const Model::PublicArticleModel &post,
                                              const QUrl &link, const std::optional<QString> &feedName)
{
    Model::MyArticleRecord record;
    record.article.id = QUuid::createUuid();
    record.article.title = post.title;
    record.article.content = post.content;
    record.article.created = post.created;
    record.article.attachments = QStringList();
    record.own.link = u'/' + Model::JSONCoder::encodeUuid(record.article.id) + u'/';
    record.own.externalLink = post.link;
    record.own.summary = QString();
    record.own.tags = Model::StringMap();
    const QString host = link.host();
    // A feed title wins, even an empty one; the link's host stands in only when the feed has none.
    // With neither, the field stays unset.
    if (feedName)
        record.own.originalSiteName = *feedName;
    else if (!host.isEmpty())
        record.own.originalSiteName = host;
    if (!host.isEmpty())
        record.own.originalSiteDomain = host;
    // The link is the post's identity: a later run finds the article through this field and skips
    // the post.
    record.own.originalPostID = post.link;
    record.own.originalPostDate = post.created;
    auto *article = new Model::MyArticleModel(record);
    article->setVorlet(&site);
    return article;
}

static QString feedSummary(const Result<Following::ParsedFeed> &feed)
{
    if (!feed)
        return u"nil"_s;
    return u"feed \""_s + feed->title.value_or(QString()) + u"\" with "_s
           + QString::number(feed->articles.value_or(QList<Model::PublicArticleModel>()).size()) + u" posts"_s;
}

QCoro::Task<int> aggregateFromFeedSource(QPointer<Model::MyVorletModel> site, QString source,
                                         AggregationServices services)
{
    const std::optional<QUrl> url = Following::RemoteUrl::fromText(source);
    if (!site || !url || !Following::RemoteUrl::isFetchable(*url))
        co_return 0;
    const Result<Following::RemoteReply> reply = co_await Following::fetchRemote(*url, services.pageLimits);
    if (!site)
        co_return 0;
    if (!reply) {
        AggregatedPosts::logFetchFailure(source, reply.error());
        co_return 0;
    }
    const Result<Following::ParsedFeed> feed = co_await Following::FeedUtils::parseFeed(reply->body, *url);
    if (!site)
        co_return 0;
    Publish::printDebugLine(u"Aggregation: fetched "_s + source + u": "_s + feedSummary(feed));
    // A feed that failed to parse becomes an empty list here, so the loop does not run and the
    // result is 0.
    const QList<Model::PublicArticleModel> posts =
        feed ? feed->articles.value_or(QList<Model::PublicArticleModel>()) : QList<Model::PublicArticleModel>();
    const std::optional<QString> feedName = feed ? feed->title : std::nullopt;

    int added = 0;
    // Links taken in this run. A feed that lists the same link twice adds one article, without
    // relying on the first being findable in the site yet.
    QSet<QString> seen;
    for (const Model::PublicArticleModel &post : posts) {
        const std::optional<QUrl> link = Following::RemoteUrl::fromText(post.link);
        // Without a usable link a post has neither an identity nor a page to take an image from,
        // so it is passed over.
        if (!link || !link->isValid())
            continue;
        if (seen.contains(post.link) || AggregatedPosts::findByOriginalPostID(*site, post.link)) {
            Publish::printDebugLine(u"Aggregation: Skipping "_s + post.link + u", already saved"_s);
            continue;
        }
        seen.insert(post.link);
        Publish::printDebugLine(u"Aggregation: adding "_s + post.link + u" from "_s + source);
        QPointer<Model::MyArticleModel> article = newPostFromFeed(*site, post, *link, feedName);
        // The article is written before its image is fetched. A failed write ends the whole
        // source, and the posts counted so far are still reported.
        if (Result<> written = AggregatedPosts::writeNewArticle(*article); !written) {
            AggregatedPosts::dropNewPost(article, source, written.error());
            co_return added;
        }
        const std::optional<SocialImage> image = co_await fetchSocialImage(*link, services);
        // The article is not finished at this point, so it is deleted here when the site is gone.
        // If it has been destroyed already, the QPointer is null and delete does nothing.
        if (!site) {
            delete article.data();
            co_return added;
        }
        // A missing image is only logged and the post stays; an image that was fetched but cannot
        // be saved drops the post and ends the source.
        if (!image) {
            Publish::printDebugLine(u"Aggregation: failed to fetch social image from "_s + link->toString());
        } else if (Result<> saved = saveSocialImage(*article, *image); !saved) {
            AggregatedPosts::dropNewPost(article, source, saved.error());
            co_return added;
        }
        // Counted before finishing, so the post is included even when the site goes away during
        // the next step.
        ++added;
        co_await AggregatedPosts::finishNewPost(site, article, services);
        if (!site)
            co_return added;
    }
    co_return added;
}

} // namespace Vorlet::Aggregation
