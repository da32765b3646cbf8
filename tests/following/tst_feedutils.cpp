/*
 * Feeds small hand-written documents to FeedUtils and checks the articles, links, icons and
 * downloads that come out, along with the address check of RemoteUrl. Most tests come in pairs:
 * the _data slot fills a table and the slot of the same name runs once for each row. The tests up
 * to the fetch policy work on values in memory. Those after it start a SiteServer of their own,
 * register its replies first and then wait for the coroutine under test. Most served bodies
 * contain their own path, so comparing the bytes also shows which address was fetched.
 */
#include "siteserver.h"

#include <following/feedutils.h>
#include <following/remoteurl.h>

#include <QCoroTask>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Following;

// The argument lands directly inside the channel, so it can hold channel elements as well as
// items; homeLink_data passes a bare link this way.
static QByteArray rss(const QByteArray &items)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>T</title>" + items + "</channel></rss>";
}

// Gives an empty array when the file cannot be opened.
static QByteArray image(const QString &name)
{
    QFile file(QFINDTESTDATA(u"data/"_s + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The head markup follows a fixed title, "Home", which discovery() looks for to know that the page
// itself was parsed.
static QByteArray page(const QByteArray &head)
{
    return "<!DOCTYPE html><html><head><title>Home</title>" + head + "</head><body>Hi</body></html>";
}

// The class has no fields, so the tests share no state and each can be run alone.
class TestFeedUtils : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The progress lines go to standard output; warnings fail the test.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
    }

    // --- mapping items to articles -----------------------------------------------------------

    void rssItems_data()
    {
        // Rows without an expected link stand for items that must be dropped without making the
        // whole feed fail.
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QString>("link"); // empty: the item is skipped
        QTest::newRow("plain") << "<item><title>A</title><link>https://a.example/p/</link></item>"_ba
                               << u"https://a.example/p/"_s;
        QTest::newRow("fragment-cut") << "<item><title>A</title><link>https://a.example/p#top</link></item>"_ba
                                      << u"https://a.example/p"_s;
        // A bare # counts as a fragment too and must go, or the same post could appear under two
        // links.
        QTest::newRow("empty-fragment-cut") << "<item><title>A</title><link>https://a.example/p#</link></item>"_ba
                                            << u"https://a.example/p"_s;
        // The ".." cancels x and the "." vanishes, so /x/../y/./z becomes /y/z.
        QTest::newRow("dot-segments") << "<item><title>A</title><link>https://a.example/x/../y/./z</link></item>"_ba
                                      << u"https://a.example/y/z"_s;
        QTest::newRow("relative-stays-relative") << "<item><title>A</title><link>/posts/1/</link></item>"_ba
                                                 << u"/posts/1/"_s;
        QTest::newRow("no-title") << "<item><link>https://a.example/p/</link></item>"_ba << QString();
        QTest::newRow("no-link") << "<item><title>A</title></item>"_ba << QString();
        // A space makes the link unusable here; it is not encoded as in a relative JSON Feed
        // address.
        QTest::newRow("link-with-space") << "<item><title>A</title><link>https://a.example/a b</link></item>"_ba
                                         << QString();
        // The two UTF-8 bytes of the accented letter, C3 A9, come out percent-encoded as %C3%A9.
        QTest::newRow("non-ascii-link") << "<item><title>A</title><link>https://a.example/caf\xC3\xA9</link></item>"_ba
                                        << u"https://a.example/caf%C3%A9"_s;
    }
    void rssItems()
    {
        QFETCH(QByteArray, item);
        QFETCH(QString, link);
        const Result<ParsedFeed> feed = FeedUtils::readFeed(rss(item), QUrl(u"https://base.example/"_s));
        QVERIFY(feed);
        // The list must be present even when the only item was dropped; itemLists covers the case
        // where it is absent.
        QVERIFY(feed->articles);
        QCOMPARE(feed->articles->size(), link.isEmpty() ? 0 : 1);
        // Calling first() on an empty list is not allowed, so the skipped rows end here.
        if (link.isEmpty())
            return;
        const Model::PublicArticleModel &article = feed->articles->first();
        QCOMPARE(article.link, link);
        // These optional fields must be set to an empty or false value, not left unset, whereas
        // attachments must stay unset. Comparing with a filled optional tells the two apart.
        QCOMPARE(article.slug, std::optional<QString>(QString()));
        QCOMPARE(article.externalLink, std::optional<QString>(QString()));
        QCOMPARE(article.cids, std::optional<Model::StringMap>(Model::StringMap()));
        QCOMPARE(article.hasVideo, std::optional<bool>(false));
        QVERIFY(!article.attachments);
    }

    void itemDates()
    {
        // Taken before reading, as the lower bound for the undated item. The comparison is to the
        // millisecond: with a start at 12:00:00.500, a creation time cut to 12:00:00.000 would
        // fail.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const Result<ParsedFeed> feed = FeedUtils::readFeed(
            rss("<item><title>A</title><link>https://a.example/1</link><description>D</description>"
                "<pubDate>Tue, 03 Jun 2003 09:39:21 GMT</pubDate></item>"
                "<item><title>B</title><link>https://a.example/2</link></item>"),
            QUrl());
        QVERIFY(feed);
        QCOMPARE(feed->articles->at(0).created, QDateTime(QDate(2003, 6, 3), QTime(9, 39, 21), Qt::UTC));
        QCOMPARE(feed->articles->at(0).content, u"D"_s);
        // The description fills both the plain and the rendered content.
        QCOMPARE(feed->articles->at(0).contentRendered, std::optional<QString>(u"D"_s));
        QVERIFY(feed->articles->at(1).created >= before); // no date: the moment of reading
        QCOMPARE(feed->articles->at(1).content, QString());
    }

    // Of the four entries only E1 has both a title and a link address. E2 has no link, the third
    // has no title, and the link of E4 has no href.
    void atomEntries()
    {
        const Result<ParsedFeed> feed = FeedUtils::readFeed(
            "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>F</title><subtitle>S</subtitle> <entry><title>E1</title><link rel=\"enclosure\" href=\"https://a.example/e.mp3\"/><link href=\"https://a.example/e1\"/></entry> <entry><title>E2</title></entry><entry><link href=\"https://a.example/e3\"/></entry> <entry><title>E4</title><link rel=\"alternate\"/></entry></feed>"_ba,
            QUrl());
        QVERIFY(feed);
        QCOMPARE(feed->title, std::optional<QString>(u"F"_s));
        // The Atom subtitle serves as the feed's description.
        QCOMPARE(feed->description, std::optional<QString>(u"S"_s));
        QCOMPARE(feed->articles->size(), 1);
        QCOMPARE(feed->articles->first().link, u"https://a.example/e.mp3"_s); // the first link, whatever its rel
        QCOMPARE(feed->articles->first().content, QString());
    }

    void jsonFeedLinks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("link"); // empty: skipped
        const QString base = u"https://site.example/blog/feed.json"_s;
        QTest::newRow("relative-in-folder") << u"posts/1"_s << u"https://site.example/blog/posts/1"_s;
        QTest::newRow("relative-from-host") << u"/posts/1"_s << u"https://site.example/posts/1"_s;
        // Encoded exactly once: %20, not %2520. The next row checks the same for input that is
        // already encoded.
        QTest::newRow("space-encoded-once") << u"a b"_s << u"https://site.example/blog/a%20b"_s;
        QTest::newRow("already-encoded-kept") << u"a%20b"_s << u"https://site.example/blog/a%20b"_s;
        QTest::newRow("query-kept") << u"post?id=3"_s << u"https://site.example/blog/post?id=3"_s;
        QTest::newRow("fragment-cut") << u"post#top"_s << u"https://site.example/blog/post"_s;
        QTest::newRow("non-ascii") << u"caf\u00E9"_s << u"https://site.example/blog/caf%C3%A9"_s;
        // One step up from /blog/ is the root of the site.
        QTest::newRow("dot-segments") << u"../up"_s << u"https://site.example/up"_s;
        QTest::newRow("absolute-unchanged") << u"https://other.example/x?y=1"_s << u"https://other.example/x?y=1"_s;
        // Only relative addresses have their spaces encoded; an absolute one with a space is
        // dropped, as in RSS.
        QTest::newRow("absolute-with-space-skipped") << u"https://other.example/a b"_s << QString();
    }
    void jsonFeedLinks()
    {
        QFETCH(QString, url);
        QFETCH(QString, link);
        QJsonObject item{{u"url"_s, url}, {u"title"_s, u"T"_s}};
        const QByteArray bytes = QJsonDocument(QJsonObject{{u"version"_s, u"https://jsonfeed.org/version/1.1"_s},
                                                           {u"items"_s, QJsonArray{item}}})
                                     .toJson();
        // The address given here must stay the one that the expected links in the table were
        // worked out from.
        const Result<ParsedFeed> feed = FeedUtils::readFeed(bytes, QUrl(u"https://site.example/blog/feed.json"_s));
        QVERIFY(feed);
        QCOMPARE(feed->articles->size(), link.isEmpty() ? 0 : 1);
        if (!link.isEmpty())
            QCOMPARE(feed->articles->first().link, link);
    }

    // Three outcomes that callers can tell apart: items present but none usable gives an empty
    // list, no items at all gives no list, and a document that is no feed gives an error.
    void itemLists()
    {
        const Result<ParsedFeed> unusable = FeedUtils::readFeed(rss("<item><title>no link</title></item>"), QUrl());
        // The order of the tests matters, since each part may only be looked into once the one
        // before it holds.
        QVERIFY(unusable && unusable->articles && unusable->articles->isEmpty());
        const Result<ParsedFeed> none = FeedUtils::readFeed(rss(""), QUrl());
        QVERIFY(none && !none->articles);
        const Result<ParsedFeed> html = FeedUtils::readFeed(page(""), QUrl());
        QVERIFY(!html);
        QCOMPARE(html.error().kind, VorletError::VorletFeedError);
    }

    // An empty expected address means that no home link is found.
    void homeLink_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("home");
        QTest::newRow("rss-channel-link") << rss("<link>https://a.example/</link>") << u"https://a.example/"_s;
        // The link with rel "self" comes first and must be passed over.
        QTest::newRow("atom-alternate") << "<feed xmlns=\"http://www.w3.org/2005/Atom\"><link rel=\"self\" href=\"/f\"/> <link rel=\"alternate\" href=\"https://a.example/\"/></feed>"_ba << u"https://a.example/"_s;
        // A missing rel is not taken as "alternate" here, although atomEntries accepts an entry's
        // link whatever its rel.
        QTest::newRow("atom-no-rel-is-not-alternate") << "<feed xmlns=\"http://www.w3.org/2005/Atom\"><link href=\"https://a.example/\"/></feed>"_ba
                                                      << QString();
        QTest::newRow("json-home-page") << "{\"version\":\"https://jsonfeed.org/version/1\",\"home_page_url\":\"https://j.example/\"}"_ba
                                        << u"https://j.example/"_s;
        QTest::newRow("not-a-feed") << "hello"_ba << QString();
    }
    void homeLink()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, home);
        // value_or makes a missing link and an empty one compare equal, so the test does not tell
        // them apart.
        QCOMPARE(FeedUtils::homeLinkOfFeed(bytes).value_or(QString()), home);
    }

    void mimeTypes_data()
    {
        QTest::addColumn<QString>("mime");
        QTest::addColumn<bool>("feed");
        QTest::newRow("rss") << u"application/rss+xml"_s << true;
        QTest::newRow("atom") << u"application/atom+xml"_s << true;
        QTest::newRow("text-xml") << u"text/xml"_s << true;
        QTest::newRow("json") << u"application/json"_s << true;
        QTest::newRow("json-feed") << u"application/feed+json"_s << true;
        // Ending in +json is not enough, and the next row shows the same for +xml.
        QTest::newRow("ld-json") << u"application/ld+json"_s << false;
        QTest::newRow("xhtml") << u"application/xhtml+xml"_s << false;
        // The check is case-sensitive. Discovery still accepts a reply sent as
        // APPLICATION/ATOM+XML, but not a page link whose type has capitals; the rows in
        // discovery_data hold both down.
        QTest::newRow("capitals") << u"application/RSS+xml"_s << false;
        QTest::newRow("html") << u"text/html"_s << false;
    }
    void mimeTypes()
    {
        QFETCH(QString, mime);
        QFETCH(bool, feed);
        QCOMPARE(FeedUtils::isFeedMIMEType(mime), feed);
    }

    // A width of 0 means that no width could be read, and it ranks below every real size when
    // icons are compared.
    void iconWidths_data()
    {
        QTest::addColumn<QString>("sizes");
        QTest::addColumn<qint64>("width");
        QTest::newRow("32x32") << u"32x32"_s << qint64(32);
        // Only the first size is read, so "16x16 32x32" counts as 16 and not as the larger 32.
        QTest::newRow("first-size-counts") << u"16x16 32x32"_s << qint64(16);
        QTest::newRow("any") << u"any"_s << qint64(0);
        QTest::newRow("capital-x") << u"32X32"_s << qint64(0);
        // The part before the x is " 48 ", which is read as 48 once trimmed.
        QTest::newRow("spaces-trimmed") << u" 48 x48"_s << qint64(48);
        QTest::newRow("plus-sign") << u"+64x64"_s << qint64(64);
        QTest::newRow("empty") << QString() << qint64(0);
    }
    void iconWidths()
    {
        QFETCH(QString, sizes);
        QFETCH(qint64, width);
        QCOMPARE(FeedUtils::iconWidth(sizes), width);
    }

    void fetchPolicy_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("http") << u"http://a.example/"_s << true;
        // QUrl turns the scheme into lower case when it parses the address, so capitals make no
        // difference.
        QTest::newRow("https-capitals") << u"HTTPS://a.example/"_s << true;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("data") << u"data:image/png;base64,AAAA"_s << false;
        QTest::newRow("ftp") << u"ftp://a.example/"_s << false;
        QTest::newRow("qrc") << u"qrc:/icon.png"_s << false;
        // The scheme is allowed, but three slashes leave the host empty.
        QTest::newRow("no-host") << u"http:///x"_s << false;
    }
    void fetchPolicy()
    {
        QFETCH(QString, url);
        QFETCH(bool, fetched);
        QCOMPARE(RemoteUrl::isFetchable(QUrl(url)), fetched);
    }

    // --- discovery on a loopback site --------------------------------------------------------

    void discovery_data()
    {
        QTest::addColumn<QString>("path");      // the address followed
        QTest::addColumn<QByteArray>("head");   // the page's head links, when the path is a page
        QTest::addColumn<QByteArray>("type");   // its media type
        QTest::addColumn<QString>("feedPath");  // the feed expected to be fetched; empty: none
        QTest::addColumn<bool>("hasPage");
        // When the address is itself a feed, its bytes are the result and there is no page.
        QTest::newRow("address-is-rss") << u"/feed.xml"_s << QByteArray() << "application/rss+xml"_ba
                                        << u"/feed.xml"_s << false;
        QTest::newRow("atom-in-capitals") << u"/feed.xml"_s << QByteArray() << "APPLICATION/ATOM+XML"_ba
                                          << u"/feed.xml"_s << false;
        QTest::newRow("any-json") << u"/feed.xml"_s << QByteArray() << "application/json"_ba << u"/feed.xml"_s
                                  << false;
        // This type is neither feed nor page, so the lookup succeeds with both parts empty.
        QTest::newRow("text-plain") << u"/feed.xml"_s << QByteArray() << "text/plain"_ba << QString() << false;
        // This row and the next differ only in the leading slash: from /blog/, "/feed.xml" leads
        // to the host's root and "feed.xml" to /blog/feed.xml.
        QTest::newRow("href-from-host") << u"/blog/"_s
                                        << "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/feed.xml\">"_ba
                                        << "text/html"_ba << u"/feed.xml"_s << true;
        QTest::newRow("href-in-folder") << u"/blog/"_s
                                        << "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"feed.xml\">"_ba
                                        << "text/html"_ba << u"/blog/feed.xml"_s << true;
        // The JSON feed wins although the RSS link stands first. The page's own type carries a
        // charset, which must not stop it from being recognised as HTML.
        QTest::newRow("json-feed-preferred")
            << u"/"_s
            << "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/feed.xml\"><link rel=\"alternate\" type=\"application/feed+json\" href=\"/feed.json\">"_ba
            << "text/html; charset=utf-8"_ba << u"/feed.json"_s << true;
        // With equal types the order in the page decides.
        QTest::newRow("first-of-two-rss")
            << u"/"_s
            << "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/one.xml\"><link rel=\"alternate\" type=\"application/rss+xml\" href=\"/two.xml\">"_ba
            << "text/html"_ba << u"/one.xml"_s << true;
        QTest::newRow("type-in-capitals-not-collected")
            << u"/"_s << "<link rel=\"alternate\" type=\"application/RSS+xml\" href=\"/feed.xml\">"_ba << "text/html"_ba
            << QString() << true;
        // rel="alternate" also marks translations, so the type has to be a feed type as well.
        QTest::newRow("translation-not-collected")
            << u"/"_s << "<link rel=\"alternate\" type=\"text/html\" hreflang=\"de\" href=\"/de/\">"_ba << "text/html"_ba
            << QString() << true;
        QTest::newRow("no-type-not-collected") << u"/"_s << "<link rel=\"alternate\" href=\"/feed.xml\">"_ba
                                               << "text/html"_ba << QString() << true;
        QTest::newRow("no-links") << u"/"_s << QByteArray() << "text/html"_ba << QString() << true;
        // A link with a refused scheme leaves the page as the result and is not an error.
        QTest::newRow("file-href-refused")
            << u"/"_s << "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"file:///etc/passwd\">"_ba
            << "text/html"_ba << QString() << true;
        QTest::newRow("data-href-refused")
            << u"/"_s
            << "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"data:application/rss+xml,%3Crss%2F%3E\">"_ba
            << "text/html"_ba << QString() << true;
    }
    void discovery()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, type);
        QFETCH(QString, feedPath);
        QFETCH(bool, hasPage);
        SiteServer site;
        // A prefix test, because one row has "; charset=utf-8" after the type.
        const bool isPage = type.startsWith("text/html");
        site.serve(path, SitePage{200, type, isPage ? page(head) : "feed at " + path.toUtf8(), {}});
        // The followed path is left out so that its reply, with the type given in the row, is not
        // registered a second time as RSS. The other feeds exist in every row, so picking the
        // wrong link brings back the wrong body instead of a 404.
        for (const QString &feed : {u"/feed.xml"_s, u"/blog/feed.xml"_s, u"/feed.json"_s, u"/one.xml"_s, u"/two.xml"_s})
            if (feed != path)
                site.serve(feed, "application/rss+xml", "feed at " + feed.toUtf8());
        // waitFor runs an event loop until the coroutine has finished, so the test can stay an
        // ordinary function.
        const Result<DiscoveredFeed> found = QCoro::waitFor(FeedUtils::findFeed(site.url(path)));
        QVERIFY(found);
        QCOMPARE(found->feed.value_or(QByteArray()), feedPath.isEmpty() ? QByteArray() : "feed at " + feedPath.toUtf8());
        QCOMPARE(bool(found->page), hasPage);
        if (hasPage)
            QCOMPARE(found->page->title(), std::optional<QString>(u"Home"_s));
        // One request when nothing more is to be fetched or the address was the feed itself,
        // otherwise two: the page, then the chosen feed. Trying several candidates or fetching the
        // feed twice would show up here.
        QCOMPARE(site.requested().size(), feedPath.isEmpty() || feedPath == path ? 1 : 2);
    }

    // The steps share one server, each under paths of its own. They separate failures that end the
    // lookup with an error from those that merely leave the feed or the page empty.
    void discoveryFailures()
    {
        SiteServer site;
        site.serve(u"/"_s, "text/html", page("<link rel=\"alternate\" type=\"application/rss+xml\" href=\"/gone.xml\">"));
        const Result<DiscoveredFeed> missingFeed = QCoro::waitFor(FeedUtils::findFeed(site.url(u"/"_s)));
        QVERIFY(missingFeed && !missingFeed->feed && missingFeed->page); // a 404 feed is no error

        // /moved/ redirects to /blog/, whose page links to "feed.xml". That file is registered
        // under /moved/ only, so resolving against the redirect's target would find no feed.
        site.serve(u"/moved/"_s, SitePage{301, "text/html", {}, "/blog/"});
        site.serve(u"/blog/"_s, "text/html", page("<link rel=\"alternate\" type=\"application/rss+xml\" href=\"feed.xml\">"));
        site.serve(u"/moved/feed.xml"_s, "application/rss+xml", "moved feed");
        const Result<DiscoveredFeed> redirected = QCoro::waitFor(FeedUtils::findFeed(site.url(u"/moved/"_s)));
        QVERIFY(redirected); // relative hrefs resolve against the address asked for
        QCOMPARE(redirected->feed, std::optional<QByteArray>("moved feed"));

        site.serve(u"/sneaky/"_s, SitePage{302, "text/html", {}, "file:///etc/passwd"});
        const Result<DiscoveredFeed> refused = QCoro::waitFor(FeedUtils::findFeed(site.url(u"/sneaky/"_s)));
        // The redirect is not followed: a refusal or a reply that is neither a feed nor a page.
        QVERIFY(!refused || (!refused->feed && !refused->page));

        // A site on this machine may not send the reader into the local network (nor may a
        // remote one to this machine, see the platform's tests): refused before any connection.
        for (const QByteArray &target : {"http://10.1.2.3/feed.xml"_ba, "http://[fe80::1]/feed.xml"_ba,
                                        "http://169.254.169.254/latest/"_ba}) {
            // The targets are a private IPv4 address, a link-local IPv6 address and a link-local
            // IPv4 address.
            site.serve(u"/inward/"_s, SitePage{302, "text/html", {}, target});
            const Result<DiscoveredFeed> inward = QCoro::waitFor(FeedUtils::findFeed(site.url(u"/inward/"_s)));
            QVERIFY2(!inward, target.constData());
            QCOMPARE(inward.error().kind, VorletError::NetworkError);
            // The kind alone would not prove the refusal, because a failed connection is a
            // NetworkError too, as the last step shows. The detail text tells them apart.
            QVERIFY(inward.error().detail.contains(u"redirect to a refused address"_s));
        }
        // The redirect names the full address, host and port included, so it passes through the
        // same check of the target as those above.
        site.serve(u"/local/"_s, SitePage{302, "text/html", {}, site.url(u"/feed-here.xml"_s).toString().toUtf8()});
        site.serve(u"/feed-here.xml"_s, "application/rss+xml", "local feed");
        const Result<DiscoveredFeed> local = QCoro::waitFor(FeedUtils::findFeed(site.url(u"/local/"_s)));
        QVERIFY(local); // within this machine, as the first address was
        QCOMPARE(local->feed, std::optional<QByteArray>("local feed"));

        // 17 MiB is over the size accepted for a download. The body is not cut short: the whole
        // lookup fails.
        site.serve(u"/huge.xml"_s, "application/rss+xml", QByteArray(17 * 1024 * 1024, 'x'));
        const Result<DiscoveredFeed> huge = QCoro::waitFor(FeedUtils::findFeed(site.url(u"/huge.xml"_s)));
        QVERIFY(!huge);
        QCOMPARE(huge.error().kind, VorletError::NetworkError);

        // Copying the server's address and changing only the port keeps the scheme and host the
        // same, so only the connection can fail.
        const QUrl closed = site.url(u"/"_s);
        QUrl nobody = closed;
        nobody.setPort(1); // nothing listens there
        const Result<DiscoveredFeed> unreachable = QCoro::waitFor(FeedUtils::findFeed(nobody));
        QVERIFY(!unreachable);
        QCOMPARE(unreachable.error().kind, VorletError::NetworkError);
    }

    // --- site pictures -----------------------------------------------------------------------

    void avatars_data()
    {
        // ORIGIN in the markup stands for the scheme, host and port of the server, which exist
        // only once avatars() has started it.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("ogImage"); // the picture the og:image search fetches; empty: none
        QTest::addColumn<QString>("icon");    // the one the icon search fetches
        QTest::newRow("og-absolute") << "<meta property=\"og:image\" content=\"ORIGIN/img/a.png\">"_ba
                                     << u"/img/a.png"_s << QString();
        // The base passed in avatars() is /blog/, so the leading slash must lead to the host's
        // root and not to /blog/img/a.png.
        QTest::newRow("og-path-from-host") << "<meta property=\"og:image\" content=\"/img/a.png\">"_ba
                                           << u"/img/a.png"_s << QString();
        // "a.png" is neither absolute nor does it start with a slash, so it is passed over and the
        // search goes on to the next tag.
        QTest::newRow("og-first-without-slash-skipped")
            << "<meta property=\"og:image\" content=\"a.png\"><meta property=\"og:image\" content=\"ORIGIN/img/b.png\">"_ba
            << u"/img/b.png"_s << QString();
        // In contrast to the row above, a usable address that fails to download ends the search,
        // and the second tag is not tried.
        QTest::newRow("og-first-404-ends")
            << "<meta property=\"og:image\" content=\"/missing.png\"><meta property=\"og:image\" content=\"/img/a.png\">"_ba
            << QString() << QString();
        QTest::newRow("og-file-refused") << "<meta property=\"og:image\" content=\"file:///etc/passwd\">"_ba
                                         << QString() << QString();
        // The largest stands in the middle, so taking the first or the last would fail.
        QTest::newRow("largest-icon")
            << "<link rel=\"icon\" sizes=\"16x16\" href=\"/img/16.png\"><link rel=\"icon\" sizes=\"180x180\" href=\"/img/180.png\"><link rel=\"icon\" sizes=\"32x32\" href=\"/img/32.png\">"_ba
            << QString() << u"/img/180.png"_s;
        // On equal widths the earlier icon stays, so a later one must be strictly larger to
        // replace it.
        QTest::newRow("equal-icons-first")
            << "<link rel=\"icon\" sizes=\"32x32\" href=\"/img/a.png\"><link rel=\"icon\" sizes=\"32x32\" href=\"/img/b.png\">"_ba
            << QString() << u"/img/a.png"_s;
        // "any" has width 0, see iconWidths_data, and so loses to 16 although it stands first.
        QTest::newRow("any-and-16")
            << "<link rel=\"icon\" sizes=\"any\" href=\"/img/any.png\"><link rel=\"icon\" sizes=\"16x16\" href=\"/img/16.png\">"_ba
            << QString() << u"/img/16.png"_s;
        // Once an icon with a size has been chosen, its 404 is final: the icon without a size is
        // not tried in its place.
        QTest::newRow("sized-never-falls-back")
            << "<link rel=\"apple-touch-icon\" sizes=\"180x180\" href=\"/missing.png\"><link rel=\"icon\" href=\"/img/a.png\">"_ba
            << QString() << QString();
        // An icon without sizes is used when there is none with a size.
        QTest::newRow("rel-icon-only") << "<link rel=\"icon\" href=\"/img/a.png\">"_ba << QString() << u"/img/a.png"_s;
        // The rel has to be exactly "icon"; containing the word is not enough.
        QTest::newRow("shortcut-icon-not-matched") << "<link rel=\"shortcut icon\" href=\"/img/a.png\">"_ba
                                                   << QString() << QString();
        QTest::newRow("data-icon-refused") << "<link rel=\"icon\" href=\"data:image/png;base64,iVBORw0KGgo=\">"_ba
                                           << QString() << QString();
    }
    void avatars()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, ogImage);
        QFETCH(QString, icon);
        SiteServer site;
        for (const QString &name : {u"/img/a.png"_s, u"/img/b.png"_s, u"/img/16.png"_s, u"/img/32.png"_s,
                                    u"/img/180.png"_s, u"/img/any.png"_s})
            site.serve(name, "image/png", "picture " + name.toUtf8());
        // The origin has to be filled in before the page is registered. replace() changes the
        // fetched copy of the row's markup, not the table.
        site.serve(u"/"_s, "text/html", page(head.replace("ORIGIN", site.origin().toUtf8())));
        const HtmlPage home = QCoro::waitFor(FeedUtils::fetchPage(site.url(u"/"_s)));
        QVERIFY(home);
        // Deliberately not the address the page came from, so that the result shows which base the
        // search uses.
        const QUrl base = site.url(u"/blog/"_s);
        const auto og = QCoro::waitFor(FeedUtils::findAvatarFromOGImage(home, base));
        // Finding no picture is a success with an empty value. Only after this check may the inner
        // optional be looked at.
        QVERIFY(og);
        QCOMPARE(og->value_or(QByteArray()), ogImage.isEmpty() ? QByteArray() : "picture " + ogImage.toUtf8());
        // Both searches run on the same parsed page in every row, so the row also checks that one
        // kind of markup does not satisfy the other search.
        const auto icons = QCoro::waitFor(FeedUtils::findAvatarFromLinkIcons(home, base));
        QVERIFY(icons);
        QCOMPARE(icons->value_or(QByteArray()), icon.isEmpty() ? QByteArray() : "picture " + icon.toUtf8());
    }

    // A page is judged by its content and not by its HTTP status: the server's reply for an
    // unknown path still parses and has a title.
    void errorPageIsAPage()
    {
        SiteServer site;
        const HtmlPage missing = QCoro::waitFor(FeedUtils::fetchPage(site.url(u"/nothing"_s)));
        QVERIFY(missing);
        QCOMPARE(missing->title(), std::optional<QString>(u"Not here"_s));
        // E9 is the accented letter in Latin-1, but in UTF-8 it opens a three-byte sequence that
        // never comes. Such a body is refused as a page.
        site.serve(u"/latin1"_s, "text/html", "caf\xE9");
        QVERIFY(!QCoro::waitFor(FeedUtils::fetchPage(site.url(u"/latin1"_s))));
    }

    void jsonFeedIcon_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<bool>("image");
        QTest::newRow("http-icon") << u"ORIGIN/img/a.png"_s << true;
        QTest::newRow("file-icon") << u"file:///etc/hostname"_s << false;
        // The icon address is not resolved against the feed's address, unlike the item addresses
        // in jsonFeedLinks_data.
        QTest::newRow("relative-icon") << u"/img/a.png"_s << false;
    }
    void jsonFeedIcon()
    {
        QFETCH(QString, icon);
        QFETCH(bool, image);
        SiteServer site;
        // The leading :: is needed because the local bool named image hides the helper function.
        site.serve(u"/img/a.png"_s, "image/png", ::image(u"avatar.png"_s));
        // The icon text is copied before replace(), which changes the string it is called on. The
        // empty item list keeps the row about the icon alone.
        const QByteArray bytes =
            QJsonDocument(QJsonObject{{u"version"_s, u"https://jsonfeed.org/version/1.1"_s},
                                      {u"icon"_s, QString(icon).replace(u"ORIGIN"_s, site.origin())},
                                      {u"items"_s, QJsonArray()}})
                .toJson();
        // parseFeed has to be awaited because it also downloads the icon, while readFeed in the
        // tests above returns its result directly.
        const Result<ParsedFeed> feed = QCoro::waitFor(FeedUtils::parseFeed(bytes, site.url(u"/"_s)));
        QVERIFY(feed);
        // A refused icon leaves the image unset, and the feed itself is still read.
        QCOMPARE(feed->image.has_value(), image);
        if (image)
            QCOMPARE(*feed->image, ::image(u"avatar.png"_s));
    }
};

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestFeedUtils)
#include "tst_feedutils.moc"
