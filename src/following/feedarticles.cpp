// Feed parsing into public article records.
#include "feedutils.h"

#include "remotefetch.h"
#include "remoteurl.h"

#include <model/helpers.h>

#include <platform/debugprint.h>
#include <platform/poolwork.h>
#include <store/workerresult.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace Vorlet::Following::FeedUtils {

using Model::PublicArticleModel;

// The record every kind of item becomes; the defaults of PublicArticleModel give the empty slug,
// external link, CIDs and tags a feed article has.
static PublicArticleModel feedArticle(const QUrl &link, const QString &title, const std::optional<QString> &content,
                                      const std::optional<QDateTime> &date)
{
    PublicArticleModel article;
    article.articleType = Model::ArticleType::Blog;
    // A fresh random ID for each call: parsing the same feed twice gives the same item two
    // different IDs, so they cannot be used to recognise an article.
    article.id = QUuid::createUuid();
    article.link = Model::absoluteStringWithoutFragment(link);
    article.title = title;
    article.content = content.value_or(QString());
    article.contentRendered = article.content;
    // An item without a date gets the time of parsing, which differs from one parse to the next.
    article.created = date.value_or(QDateTime::currentDateTimeUtc());
    article.hasVideo = false;
    article.hasAudio = false;
    return article;
}

std::optional<PublicArticleModel> articleFromRSSItem(const FeedDocument::Item &item)
{
    if (!item.title || !item.link)
        return std::nullopt;
    const std::optional<QUrl> url = RemoteUrl::fromText(*item.link);
    if (!url)
        return std::nullopt;
    return feedArticle(*url, *item.title, item.content, item.date);
}

std::optional<PublicArticleModel> articleFromAtomEntry(const FeedDocument::Item &entry)
{
    // The empty test must come first, because first() may not be called on an empty list.
    if (entry.links.isEmpty() || !entry.links.first().href || !entry.title)
        return std::nullopt;
    const std::optional<QUrl> url = RemoteUrl::fromText(*entry.links.first().href);
    if (!url)
        return std::nullopt;
    return feedArticle(*url, *entry.title, entry.content, entry.date);
}

// Unlike the other two kinds, an item here may carry a relative link, which is resolved against
// the given base.
std::optional<PublicArticleModel> articleFromJSONFeedItem(const FeedDocument::Item &item, const QUrl &base)
{
    if (!item.link || !item.title)
        return std::nullopt;
    const QString &text = *item.link;
    std::optional<QUrl> url;
    // Text with a scheme separator must parse by itself and never uses the base. Something like
    // "posts/1" takes the other branch and is encoded before it is resolved.
    if (text.contains(u"://"_s)) {
        url = RemoteUrl::fromText(text);
        if (!url)
            return std::nullopt;
    } else {
        const QString encoded = RemoteUrl::encodedReference(text);
        // An empty encoding means the text cannot serve as a reference, so the item is dropped
        // rather than linked to the base itself.
        if (encoded.isEmpty()) {
            debugPrint(u"FeedUtils: during parsing, found item with invalid url "_s + text);
            return std::nullopt;
        }
        url = RemoteUrl::resolved(base, encoded);
        if (!url) {
            debugPrint(u"Failed to construct linkURL: "_s + text + u' ' + base.toString());
            return std::nullopt;
        }
    }
    return feedArticle(*url, *item.title, item.content, item.date);
}

static std::optional<QString> homeLinkOf(const FeedDocument &document)
{
    switch (document.kind) {
    case FeedDocument::Kind::Atom:
        for (const FeedDocument::Link &link : document.links) {
            // The first alternate link decides the result, even when it has no address.
            if (link.rel == u"alternate"_s)
                return link.href;
        }
        return std::nullopt;
    case FeedDocument::Kind::Rss:
    case FeedDocument::Kind::JsonFeed:
        return document.link;
    }
    return std::nullopt;
}

// Does its work without suspending, so it can run on a worker. Pass a null iconUrl when the icon
// is not wanted; on a parse failure the function returns before it touches iconUrl.
Result<ParsedFeed> readFeed(const QByteArray &bytes, const QUrl &base, QUrl *iconUrl)
{
    const Result<FeedDocument> document = FeedDocument::parse(bytes);
    debugPrint(u"FeedUtils: parsing result "_s
               + (document ? document->summary() : u"failure: "_s + document.error().detail));
    if (!document)
        return fail(document.error());
    ParsedFeed parsed;
    parsed.title = document->title;
    parsed.description = document->description;
    parsed.homeLink = homeLinkOf(*document);
    // A document without an item list leaves the articles unset, while a list whose items are all
    // unusable gives an empty one. Callers can tell the two apart.
    if (document->items) {
        parsed.articles.emplace();
        parsed.articles->reserve(document->items->size());
        for (const FeedDocument::Item &item : *document->items) {
            std::optional<PublicArticleModel> article;
            switch (document->kind) {
            case FeedDocument::Kind::Rss:
                article = articleFromRSSItem(item);
                break;
            case FeedDocument::Kind::Atom:
                article = articleFromAtomEntry(item);
                break;
            case FeedDocument::Kind::JsonFeed:
                article = articleFromJSONFeedItem(item, base);
                break;
            }
            // An item that could not be converted is skipped and does not fail the feed: of three
            // items with one lacking a title, two articles remain, in feed order.
            if (article)
                parsed.articles->append(std::move(*article));
        }
    }
    if (iconUrl) {
        *iconUrl = QUrl();
        // Only a JSON feed supplies an icon here. An address that does not parse or may not be
        // fetched leaves the URL empty, which parseFeed() takes as no icon.
        if (document->kind == FeedDocument::Kind::JsonFeed && document->icon) {
            const std::optional<QUrl> icon = RemoteUrl::fromText(*document->icon);
            if (icon && RemoteUrl::isFetchable(*icon))
                *iconUrl = *icon;
        }
    }
    return parsed;
}

QCoro::Task<Result<ParsedFeed>> parseFeed(QByteArray bytes, QUrl base)
{
    // Parsing runs on a pool thread. The lambda holds its own copies of the bytes and base, and
    // returns the icon address with the feed because its local is gone when the worker ends.
    Store::WorkerResult reading(PoolWork::run([bytes, base] {
        QUrl icon;
        Result<ParsedFeed> feed = readFeed(bytes, base, &icon);
        return std::pair(std::move(feed), icon);
    }));
    std::pair<Result<ParsedFeed>, QUrl> read = co_await reading;
    Result<ParsedFeed> parsed = std::move(read.first);
    const QUrl iconUrl = read.second;
    // A failed parse or a feed without an icon finishes here, without a network request.
    if (!parsed || iconUrl.isEmpty())
        co_return parsed;
    // The icon's status is not looked at: callers test whether the bytes make an image.
    const Result<RemoteReply> icon = co_await fetchRemote(iconUrl, maxImageBytes);
    // A failed fetch only leaves the image unset; the feed itself is still returned as a success.
    if (icon)
        parsed->image = icon->body;
    co_return parsed;
}

// Parses the whole document but builds no articles. Nothing is returned both for an unreadable
// feed and for one without a home link, so callers cannot tell these cases apart.
std::optional<QString> homeLinkOfFeed(const QByteArray &bytes)
{
    const Result<FeedDocument> document = FeedDocument::parse(bytes);
    if (!document)
        return std::nullopt;
    return homeLinkOf(*document);
}

} // namespace Vorlet::Following::FeedUtils
