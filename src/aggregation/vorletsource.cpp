/*
 * Mirrors the posts of another site's document into this site. A source post and its article are
 * matched by the encoded id of the source post, which the article keeps as originalPostID.
 * aggregateFromVorletSource fetches and decodes the document, then walks its posts: known ones go
 * through updatePost, the others are made by newPostFromSource. The ids met on the walk are
 * collected, and at the end articles of the same source line whose id was not met are removed. A
 * failed fetch or decode returns earlier, so it deletes nothing.
 */
#include "vorletsource.h"

#include "aggregatednames.h"
#include "aggregatedposts.h"
#include "aggregationmedia.h"

#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/publicvorletmodel.h>
#include <publish/debugline.h>
#include <publish/lifecycle/myarticlelifecycle.h>
#include <sitebuild/articlebuild.h>
#include <store/vorletstore.h>

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace Qt::StringLiterals;

namespace Vorlet::Aggregation {

using Model::JSONCoder::encodeUuid;

// A hero image given as an address is kept as the address's last path component.
static std::optional<QString> heroImageName(const std::optional<QString> &hero)
{
    // Anything that is not an http or https address, an unset value included, is passed on as it
    // is; the caller checks the name. An address with the path "/img/a.png?x=1" gives "a.png".
    if (!hero || !(hero->startsWith(u"https://"_s) || hero->startsWith(u"http://"_s)))
        return hero;
    const QUrl url(*hero, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url.fileName();
}

// The source's id is free in the site: no article holds it, or only the one made from it.
static bool idIsFree(const Model::MyVorletModel &site, const QUuid &id)
{
    const QString key = encodeUuid(id);
    for (const Model::MyArticleModel *article : AggregatedPosts::articlesOf(site)) {
        // An article that has this id and also names it as its originalPostID does not block the
        // id; one that has it for another reason does.
        if (article->id() == id && article->originalPostID() != key)
            return false;
    }
    // A record file named after the id blocks reuse as well, even when no article in the list
    // holds the id.
    return !QFileInfo::exists(site.articlesPath() + u'/' + key + u".json"_s);
}

Model::MyArticleModel *newPostFromSource(Model::MyVorletModel &site, const Model::PublicArticleModel &source,
                                         const QString &siteName, const QString &line)
{
    const Model::PublicArticleModel post = withCheckedNames(source);
    Model::MyArticleRecord record;
    // A site that has not set reuseOriginalID counts as not wanting it and gets a fresh id.
    const bool reuse = site.record().reuseOriginalID.value_or(false) && idIsFree(site, post.id);
    record.article.id = reuse ? post.id : QUuid::createUuid();
    record.article.title = post.title;
    record.article.content = post.content;
    record.article.created = post.created;
    record.article.videoFilename = post.videoFilename;
    record.article.audioFilename = post.audioFilename;
    record.article.attachments = post.attachments;
    record.own.link = post.link;
    // Read from the unchecked source, because the value may be a whole address: the name is first
    // cut out of it and then checked on its own. A name that fails is dropped, and the post is
    // kept without a hero image.
    record.own.heroImage = heroImageName(source.heroImage);
    if (record.own.heroImage && !isPlainFileName(*record.own.heroImage))
        record.own.heroImage.reset();
    record.own.externalLink = post.externalLink;
    record.own.summary = QString();
    record.own.tags = post.tags;
    record.own.cids = post.cids;
    record.own.originalSiteName = siteName;
    // The source line is stored exactly as given. The deletion pass compares this field with the
    // line, so storing it in another form would keep articles from being recognised as coming from
    // this source.
    record.own.originalSiteDomain = line;
    // This is the source's id even when the article itself got a fresh one; later runs find the
    // article only through it.
    record.own.originalPostID = encodeUuid(post.id);
    record.own.originalPostDate = post.created;
    auto *article = new Model::MyArticleModel(record);
    article->setVorlet(&site);
    return article;
}

static Result<Model::PublicVorletModel> decodeDocument(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(body, &error);
    // Text that cannot be parsed gives a null document, so this one test covers both broken JSON
    // and valid JSON of another shape, such as a list.
    if (!json.isObject())
        return fail(ErrorCode::Parse, u"The site document could not be read."_s, error.errorString());
    return Model::publicVorletFromJson(json.object());
}

// Brings an existing post in line with the source; gives whether anything of it changed.
static QCoro::Task<bool> updatePost(QPointer<Model::MyArticleModel> existing, Model::PublicArticleModel post,
                                    QString source, AggregationServices services)
{
    const QString key = encodeUuid(post.id);
    bool changed = false;
    // Only the title and the content are compared. Other differences in the source post, such as
    // its tags, do not by themselves count as a change.
    if (existing->title() != post.title) {
        Publish::printDebugLine(u"Aggregation: updating "_s + key + u" title from "_s + existing->title() + u" to "_s + post.title);
        existing->updateArticle([&](Model::ArticleFields &fields) { fields.title = post.title; });
        changed = true;
    }
    if (existing->content() != post.content) {
        Publish::printDebugLine(u"Aggregation: updating "_s + key + u" content from "_s + existing->content() + u" to "_s
                   + post.content);
        existing->updateArticle([&](Model::ArticleFields &fields) { fields.content = post.content; });
        changed = true;
    }
    const int media = co_await downloadAggregatedMedia(source, post, existing, services);
    // The article may be gone after the download. With equal texts and a media result of 0 it is
    // neither saved nor built again, which spares unchanged posts the work on each run.
    if (!existing || (!changed && media < 1))
        co_return false;
    // A failed save is logged but does not stop the build, which works on the article in memory.
    if (Result<> saved = Publish::saveMyArticle(*existing); !saved)
        AggregatedPosts::logFetchFailure(source, saved.error());
    co_await AggregatedPosts::buildArticle(existing, services);
    co_return true;
}

QCoro::Task<int> aggregateFromVorletSource(QPointer<Model::MyVorletModel> site, QString source,
                                           AggregationServices services)
{
    if (!site || !services.gateway)
        co_return 0;
    // The line is percent-encoded as a single path segment, so a "/" in it becomes "%2F" and
    // cannot change the path. "name.eth" gives "/ipns/name.eth/vorlet.json" behind the gateway.
    // The bytes are parsed as already encoded, which keeps these escapes.
    const QByteArray encoded = services.gateway().toUtf8() + "/ipns/" + QUrl::toPercentEncoding(source) + "/vorlet.json";
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!url.isValid())
        co_return 0;
    const Result<Following::RemoteReply> reply = co_await Following::fetchRemote(url, services.pageLimits);
    if (!site)
        co_return 0;
    if (!reply) {
        AggregatedPosts::logFetchFailure(source, reply.error());
        co_return 0;
    }
    const Result<Model::PublicVorletModel> document = decodeDocument(reply->body);
    if (!document) {
        AggregatedPosts::logFetchFailure(source, document.error());
        co_return 0;
    }
    Publish::printDebugLine(u"Aggregation: fetched "_s + source + u" with "_s + QString::number(document->articles.size())
               + u" articles"_s);

    int added = 0;
    QSet<QString> listed;
    for (const Model::PublicArticleModel &post : document->articles) {
        const QString key = encodeUuid(post.id);
        // Recorded before the post is handled, so updated and new posts alike count as listed. An
        // id left out here would have its article removed by the deletion pass below.
        listed.insert(key);
        if (Model::MyArticleModel *existing = AggregatedPosts::findByOriginalPostID(*site, key)) {
            // The order matters: the update is awaited first, and the site is tested only
            // afterwards, since it may go away in the meantime.
            if (co_await updatePost(existing, post, source, services) && site && services.store)
                services.store->refreshSelectedArticles();
            if (!site)
                co_return added;
            continue;
        }
        Publish::printDebugLine(u"Aggregation: adding "_s + key + u" from "_s + source);
        QPointer<Model::MyArticleModel> article = newPostFromSource(*site, post, document->name, source);
        // A failed write ends the run here, before the deletion pass, because the set of listed
        // ids is still incomplete.
        if (Result<> written = AggregatedPosts::writeNewArticle(*article); !written) {
            AggregatedPosts::dropNewPost(article, source, written.error());
            co_return added;
        }
        co_await downloadAggregatedMedia(source, post, article, services);
        // As the article is not finished yet, it is deleted here when the site is gone; a null
        // QPointer makes this a no-op.
        if (!site) {
            delete article.data();
            co_return added;
        }
        ++added;
        co_await AggregatedPosts::finishNewPost(site, article, services);
        if (!site)
            co_return added;
    }

    int deleted = 0;
    for (Model::MyArticleModel *article : AggregatedPosts::articlesOf(*site)) {
        const std::optional<QString> postID = article->originalPostID();
        // An article stays when it has another originalSiteDomain or its post is still listed. If
        // the source lists A and B, its article for C is removed, and so is an article of this
        // source that has no originalPostID.
        if (article->originalSiteDomain() != source || (postID && listed.contains(*postID)))
            continue;
        Publish::printDebugLine(u"Aggregation: deleting "_s + postID.value_or(QString()) + u" from "_s + source);
        Render::ArticleBuild::remove(*article);
        ++deleted;
    }
    // Tags and site pages are renewed once after all removals, not once per article, and not at
    // all when nothing was removed.
    if (deleted > 0) {
        AggregatedPosts::saveSiteTags(*site);
        if (services.renderSite)
            (void)co_await services.renderSite(site.data());
        // Tested again because rendering suspends the coroutine.
        if (site && services.store)
            services.store->refreshSelectedArticles();
    }
    // Updates and deletions are not part of this number.
    co_return added;
}

} // namespace Vorlet::Aggregation
