#pragma once

#include "feeddocument.h"
#include "htmldocument.h"

#include <model/publicarticlemodel.h>

#include <platform/result.h>

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace Vorlet::Following {

// One feed a page announces in a <link rel="alternate">.
struct AvailableFeed
{
    QString url;  // absolute, resolved against the address the page was asked for
    QString mime; // the link's type as written
    friend bool operator==(const AvailableFeed &, const AvailableFeed &) = default;
};

// What discovery found at an address: the feed's bytes, the page that announced it, both or
// neither. The page is untrusted HTML from the site.
struct DiscoveredFeed
{
    std::optional<QByteArray> feed;
    HtmlPage page;
};

// A feed read for a followed site. Articles are absent when the feed has no item list at all.
// Every text is the remote site's own: content is untrusted HTML.
struct ParsedFeed
{
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QByteArray> image; // the JSON Feed icon's bytes, unexamined
    std::optional<QList<Model::PublicArticleModel>> articles;
    std::optional<QString> homeLink; // homeLinkOfFeed() of the same bytes
};

// The stateless feed and page utilities of the followed sites. Every address taken from a page
// or feed is fetched only under the fetch policy (http and https, time limit, size caps).
namespace FeedUtils {

// --- discovery -------------------------------------------------------------------------------
// True when the media type contains one of the feed types (a plain, case-sensitive test).
bool isFeedMIMEType(const QString &mime);
std::optional<AvailableFeed> availableFeedFromLink(const HtmlElement &link, const QUrl &pageUrl);
// The first JSON Feed, else the first feed; nothing for an empty list.
std::optional<AvailableFeed> chooseFeed(const QList<AvailableFeed> &feeds);
// The address itself when it answers with a feed, else the feed its HTML page announces.
// NetworkError when a request fails at the transport level.
QCoro::Task<Result<DiscoveredFeed>> findFeed(QUrl url);

// --- parsing -------------------------------------------------------------------------------
std::optional<Model::PublicArticleModel> articleFromRSSItem(const FeedDocument::Item &item);
std::optional<Model::PublicArticleModel> articleFromAtomEntry(const FeedDocument::Item &entry);
// A relative url is resolved against `base` (RFC 3986; only characters a URL cannot hold are
// percent-encoded, so "%20", "?" and "#" keep their meaning).
std::optional<Model::PublicArticleModel> articleFromJSONFeedItem(const FeedDocument::Item &item,
                                                                 const QUrl &base);
// Title, description and articles of a feed, without downloading anything; `iconUrl` gets the
// JSON Feed icon's address when it is a fetchable one. VorletFeedError for bytes that are no feed.
[[nodiscard]] Result<ParsedFeed> readFeed(const QByteArray &bytes, const QUrl &base, QUrl *iconUrl = nullptr);
// readFeed() on a worker thread and the JSON Feed icon downloaded.
QCoro::Task<Result<ParsedFeed>> parseFeed(QByteArray bytes, QUrl base);
// The address of the site's home page as the feed names it, as written.
std::optional<QString> homeLinkOfFeed(const QByteArray &bytes);

// --- site pictures in pages ------------------------------------------------------------------
// The page at `url`, whatever its status; nothing when the request fails or the body is not UTF-8.
QCoro::Task<HtmlPage> fetchPage(QUrl url);
// The bytes of the first og:image whose content holds a "/", resolved against `base`.
QCoro::Task<Result<std::optional<QByteArray>>> findAvatarFromOGImage(HtmlPage page, QUrl base);
// The bytes of the widest icon with a "sizes", else of the first rel="icon" link.
QCoro::Task<Result<std::optional<QByteArray>>> findAvatarFromLinkIcons(HtmlPage page, QUrl base);
// The width of a "sizes" value: its first piece before a lower-case "x", as a decimal integer; 0
// when that is no number.
qint64 iconWidth(const QString &sizes);
bool iconIsLarger(const HtmlElement &a, const HtmlElement &b);

} // namespace FeedUtils

} // namespace Vorlet::Following
