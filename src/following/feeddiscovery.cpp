// Feed discovery: where a site's feed is, and its home page.
#include "feedutils.h"

#include "remotefetch.h"
#include "remoteurl.h"

#include <platform/debugprint.h>

#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace Vorlet::Following::FeedUtils {

// A substring test lets parameters through: "text/xml; charset=utf-8" counts as a feed. Case is
// left to the caller: findFeed() lowers the reply's type first, while a link's type is tested as
// written.
bool isFeedMIMEType(const QString &mime)
{
    static const QStringList feedTypes{u"application/xml"_s,      u"text/xml"_s,         u"application/atom+xml"_s,
                                       u"application/rss+xml"_s, u"application/json"_s, u"application/feed+json"_s};
    for (const QString &type : feedTypes) {
        if (mime.contains(type))
            return true;
    }
    return false;
}

std::optional<AvailableFeed> availableFeedFromLink(const HtmlElement &link, const QUrl &pageUrl)
{
    const std::optional<QString> type = link.attributeIfPresent(u"type"_s);
    const std::optional<QString> href = link.attributeIfPresent(u"href"_s);
    if (!type || !href || !isFeedMIMEType(*type))
        return std::nullopt;
    const std::optional<QUrl> url = RemoteUrl::resolved(pageUrl, *href);
    if (!url)
        return std::nullopt;
    return AvailableFeed{url->toString(QUrl::FullyEncoded), *type};
}

std::optional<AvailableFeed> chooseFeed(const QList<AvailableFeed> &feeds)
{
    if (feeds.isEmpty())
        return std::nullopt;
    // JSON wins over position: with an RSS link first and a JSON one second, the second is taken.
    for (const AvailableFeed &feed : feeds) {
        if (feed.mime.contains(u"json"_s))
            return feed;
    }
    return feeds.first();
}

static QString describe(const AvailableFeed &feed)
{
    return u"AvailableFeed(url: "_s + feed.url + u", mime: "_s + feed.mime + u')';
}

// The body as UTF-8 text; nothing when it is not.
static std::optional<QString> utf8Text(const QByteArray &body)
{
    // Stateless makes a sequence cut off at the end of the body an error too, instead of something
    // held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Works in up to two requests. The reply of the address itself is the feed if its type says so; if
// it is HTML, the announced feed is fetched and returned along with the page. An empty result
// means the address answered with nothing usable, whereas an error comes from a request or the
// selector, so callers have to test for both.
QCoro::Task<Result<DiscoveredFeed>> findFeed(QUrl url)
{
    const Result<RemoteReply> reply = co_await fetchRemote(url, maxDocumentBytes);
    if (!reply)
        co_return fail(reply.error());
    if (!reply->isSuccess() || !reply->mimeType)
        co_return DiscoveredFeed{};
    const QString mime = reply->mimeType->toLower();
    // The type alone decides here; whether the bytes really are a feed shows only when they are
    // parsed.
    if (isFeedMIMEType(mime))
        co_return DiscoveredFeed{reply->body, nullptr};
    if (!mime.contains(u"text/html"_s))
        co_return DiscoveredFeed{};
    const std::optional<QString> html = utf8Text(reply->body);
    if (!html)
        co_return DiscoveredFeed{};
    DiscoveredFeed found;
    found.page = co_await HtmlDocument::parseOnWorker(*html);
    if (!found.page) // a page the parser refuses
        co_return DiscoveredFeed{};
    const Result<QList<HtmlElement>> links = found.page->select(u"link[rel=alternate]"_s);
    if (!links)
        co_return fail(links.error());
    QList<AvailableFeed> feeds;
    QStringList described;
    for (const HtmlElement &link : *links) {
        if (std::optional<AvailableFeed> feed = availableFeedFromLink(link, url)) {
            described.append(describe(*feed));
            feeds.append(*feed);
        }
    }
    debugPrint(u"FeedUtils: availableFeeds: ["_s + described.join(u", "_s) + u']');
    const std::optional<AvailableFeed> chosen = chooseFeed(feeds);
    // The page is still returned, so that a caller can make an article of it when there is no
    // feed.
    if (!chosen)
        co_return found;
    debugPrint(u"FeedUtils: proceeds with the selection: "_s + describe(*chosen));
    const std::optional<QUrl> feedUrl = RemoteUrl::fromText(chosen->url);
    // A page may name any scheme; only http and https are ever fetched.
    if (!feedUrl || !RemoteUrl::isFetchable(*feedUrl))
        co_return found;
    const Result<RemoteReply> feedReply = co_await fetchRemote(*feedUrl, maxDocumentBytes);
    if (!feedReply)
        co_return fail(feedReply.error());
    // Any other status leaves the feed absent but keeps the page, while a failed request above
    // fails the whole discovery.
    if (feedReply->isSuccess())
        found.feed = feedReply->body;
    co_return found;
}

QCoro::Task<HtmlPage> fetchPage(QUrl url)
{
    const Result<RemoteReply> reply = co_await fetchRemote(url, maxDocumentBytes);
    if (!reply)
        co_return HtmlPage();
    const std::optional<QString> html = utf8Text(reply->body);
    if (!html)
        co_return HtmlPage();
    co_return co_await HtmlDocument::parseOnWorker(*html);
}

} // namespace Vorlet::Following::FeedUtils
