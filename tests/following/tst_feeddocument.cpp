/*
 * Checks the two date parsers and FeedDocument::parse() against fixed inputs. Most tests come in
 * pairs: a slot ending in _data fills a table, and the slot of the same name runs once per row.
 * Expected failures are written as plain values, an invalid QDateTime for no date and -1 for no
 * item list, so one comparison covers both outcomes. rssFields() and atomFields() look at single
 * fields instead, and hostile() feeds in oversized, deeply nested or broken bytes.
 */
#include <following/feeddate.h>
#include <following/feeddocument.h>

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Following;

using Kind = FeedDocument::Kind;

// Stops the whole program when a file cannot be opened: QVERIFY returns without a value and so
// cannot be used in a function that returns one.
static QByteArray fixture(const QString &name)
{
    QFile file(QFINDTESTDATA(u"data/feeds/"_s + name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture");
    return file.readAll();
}

static QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

class TestFeedDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Turns a warning logged by the reader into a failure, so malformed input has to be refused
    // without one.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void rfc822_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("date"); // invalid: no date
        QTest::newRow("rss-sample") << u"Sat, 07 Sep 2002 00:00:01 GMT"_s << utc(2002, 9, 7, 0, 0, 1);
        // The offset is subtracted to reach UTC: 15:04:05 at -0700 is 22:04:05.
        QTest::newRow("numeric-offset") << u"Mon, 02 Jan 2006 15:04:05 -0700"_s << utc(2006, 1, 2, 22, 4, 5);
        // East of Greenwich the time goes back: 09:55:06 less six hours is 03:55:06.
        QTest::newRow("no-weekday") << u"21 Nov 1997 09:55:06 +0600"_s << utc(1997, 11, 21, 3, 55, 6);
        // Missing seconds count as zero, and EST is five hours behind UTC, so 10:52 becomes
        // 15:52:00.
        QTest::newRow("no-seconds-est") << u"Tue, 1 Jul 2003 10:52 EST"_s << utc(2003, 7, 1, 15, 52, 0);
        // Year 69 is read as 1969. Adding 3:30 to 23:32:54 passes midnight, so the expected day is
        // the 14th at 03:02:54.
        QTest::newRow("two-digit-year") << u"Thu, 13 Feb 69 23:32:54 -0330"_s << utc(1969, 2, 14, 3, 2, 54);
        QTest::newRow("pdt") << u"Fri, 21 Nov 1997 09:55:06 PDT"_s << utc(1997, 11, 21, 16, 55, 6);
        QTest::newRow("full-month-name") << u"Tuesday, 10 June 2003 04:00:00 GMT"_s << utc(2003, 6, 10, 4, 0, 0);
        // A time without a zone is taken as UTC, not as the local time of the machine.
        QTest::newRow("no-zone") << u"Wed, 02 Oct 2002 08:00:00"_s << utc(2002, 10, 2, 8, 0, 0);
        // From here on the rows expect no date: a value out of range is refused, not rolled over
        // into the next day or month.
        QTest::newRow("bad-month") << u"Sat, 07 Foo 2002 00:00:01 GMT"_s << QDateTime();
        QTest::newRow("day-32") << u"Sat, 32 Sep 2002 00:00:01 GMT"_s << QDateTime();
        QTest::newRow("hour-25") << u"Sat, 07 Sep 2002 25:00:01 GMT"_s << QDateTime();
        // An unknown zone name makes the whole date fail; unlike a missing zone, it is not read as
        // UTC.
        QTest::newRow("unknown-zone") << u"Sat, 07 Sep 2002 00:00:01 MARS"_s << QDateTime();
        QTest::newRow("words") << u"yesterday"_s << QDateTime();
        QTest::newRow("empty") << QString() << QDateTime();
    }
    void rfc822()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, date);
        // A parser that finds no date gives an empty optional, turned here into the invalid
        // QDateTime of the table. QDateTime compares by instant, so the offset kept in the result
        // is not checked.
        QCOMPARE(FeedDate::fromRfc822(text).value_or(QDateTime()), date);
    }

    void rfc3339_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("date");
        // The fraction is decimal, so .52 is 520 milliseconds, not 52.
        QTest::newRow("utc") << u"1985-04-12T23:20:50.52Z"_s << utc(1985, 4, 12, 23, 20, 50, 520);
        // Eight hours added to 16:39:57 give 00:39:57 on the next day.
        QTest::newRow("offset") << u"1996-12-19T16:39:57-08:00"_s << utc(1996, 12, 20, 0, 39, 57);
        // QTime has no second 60, so a leap second is expected as second 59 of the same minute.
        QTest::newRow("leap-second") << u"1990-12-31T23:59:60Z"_s << utc(1990, 12, 31, 23, 59, 59);
        // Offsets need not be whole hours: 12:00:27.87 less 20 minutes is 11:40:27.870.
        QTest::newRow("netherlands") << u"1937-01-01T12:00:27.87+00:20"_s << utc(1937, 1, 1, 11, 40, 27, 870);
        QTest::newRow("lower-case-t-z") << u"2003-12-13t18:30:02z"_s << utc(2003, 12, 13, 18, 30, 2);
        QTest::newRow("space-separator") << u"2003-12-13 18:30:02+01:00"_s << utc(2003, 12, 13, 17, 30, 2);
        // A date alone means midnight UTC.
        QTest::newRow("date-alone") << u"2003-12-13"_s << utc(2003, 12, 13, 0, 0, 0);
        QTest::newRow("month-13") << u"2003-13-13T18:30:02Z"_s << QDateTime();
        QTest::newRow("february-30") << u"2003-02-30T18:30:02Z"_s << QDateTime();
        QTest::newRow("rfc822-text") << u"Sat, 07 Sep 2002 00:00:01 GMT"_s << QDateTime();
        // The year is 2003 in Arabic-Indic digits; Unicode digits outside ASCII must not be
        // accepted.
        QTest::newRow("arabic-digits") << u"\u0662\u0660\u0660\u0663-12-13"_s << QDateTime();
    }
    void rfc3339()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, date);
        QCOMPARE(FeedDate::fromRfc3339(text).value_or(QDateTime()), date);
    }

    // Rows that must not parse fill the last three columns with 0, an empty title and -1, which
    // kinds() never reaches for them.
    void kinds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("items"); // -1: no item list
        QTest::newRow("rss-2") << "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Liftoff News</title> <link>http://liftoff.msfc.nasa.gov/</link><description>Liftoff to Space Exploration.</description> <item><title>Star City</title><link>http://liftoff.msfc.nasa.gov/news/2003/news-starcity.asp</link> <pubDate>Tue, 03 Jun 2003 09:39:21 GMT</pubDate></item></channel></rss>"_ba
                               << true << int(Kind::Rss) << u"Liftoff News"_s << 1;
        QTest::newRow("rdf") << fixture(u"rdf-sample.xml"_s) << true << int(Kind::Rss) << u"XML.com"_s << 2;
        QTest::newRow("atom") << fixture(u"atom-sample.xml"_s) << true << int(Kind::Atom) << u"Example Feed"_s << 1;
        QTest::newRow("json-feed") << fixture(u"jsonfeed-sample.json"_s) << true << int(Kind::JsonFeed) << u"My Example Feed"_s << 2;
        // A list that is absent (-1) is kept apart from one that is present but empty (0), as the
        // JSON Feed rows below also show.
        QTest::newRow("rss-without-items") << "<rss><channel><title>Quiet</title></channel></rss>"_ba << true
                                           << int(Kind::Rss) << u"Quiet"_s << -1;
        QTest::newRow("json-feed-empty-items") << "{\"version\":\"https://jsonfeed.org/version/1\",\"items\":[]}"_ba
                                               << true << int(Kind::JsonFeed) << QString() << 0;
        QTest::newRow("json-feed-without-items") << "{\"version\":\"https://jsonfeed.org/version/1\"}"_ba << true
                                                 << int(Kind::JsonFeed) << QString() << -1;
        QTest::newRow("html-page") << "<!DOCTYPE html><html><head><title>x</title></head></html>"_ba << false << 0
                                   << QString() << -1;
        QTest::newRow("other-json") << "{\"name\": \"package\", \"version\": \"1.0.0\"}"_ba << false << 0 << QString()
                                    << -1;
        // A document that breaks off gives an error, not the part read so far.
        QTest::newRow("truncated-xml") << "<rss><channel><title>Cut"_ba << false << 0 << QString() << -1;
        QTest::newRow("empty") << QByteArray() << false << 0 << QString() << -1;
        QTest::newRow("xhtml-root") << "<html xmlns=\"http://www.w3.org/1999/xhtml\"/>"_ba << false << 0 << QString()
                                    << -1;
        // An entity nobody declared is an error, though rssFields() expects the HTML names &nbsp;
        // and &mdash; to work without a declaration.
        QTest::newRow("unknown-entity") << "<rss><channel><title>&bogus;</title></channel></rss>"_ba << false << 0
                                        << QString() << -1;
    }
    void kinds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, parses);
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(int, items);
        const Result<FeedDocument> feed = FeedDocument::parse(bytes);
        QCOMPARE(bool(feed), parses);
        // On failure only the error kind is checked; returning here keeps the lines below from
        // reading a feed that does not exist.
        if (!feed) {
            QCOMPARE(feed.error().kind, VorletError::VorletFeedError);
            return;
        }
        QCOMPARE(int(feed->kind), kind);
        QCOMPARE(feed->title.value_or(QString()), title);
        QCOMPARE(feed->items ? int(feed->items->size()) : -1, items);
    }

    void rssFields()
    {
        // Prefixed elements share local names with the plain ones: atom:link and media:title stand
        // beside link and title, and must not replace them.
        const Result<FeedDocument> feed = FeedDocument::parse("<?xml version=\"1.0\"?> <rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\" xmlns:media=\"http://search.yahoo.com/mrss/\" xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"> <channel><title>Fish &amp; Chips&nbsp;&mdash; daily</title><link> https://fish.example/ </link> <atom:link href=\"https://fish.example/feed.xml\" rel=\"self\"/> <item><title><![CDATA[A <b>bold</b> claim]]></title><link>https://fish.example/a/</link> <atom:link href=\"https://elsewhere.example/\"/><media:title>Not this</media:title> <description>&lt;p&gt;Escaped &amp;amp; fine&lt;/p&gt;</description> <content:encoded><![CDATA[<p>Full text, not read</p>]]></content:encoded> <pubDate>not a date</pubDate></item> </channel></rss>"_ba);
        QVERIFY(feed);
        QCOMPARE(feed->title, std::optional<QString>(u"Fish & Chips\u00A0\u2014 daily"_s));
        // The source has spaces around the address, so the link must come out trimmed.
        QCOMPARE(feed->link, std::optional<QString>(u"https://fish.example/"_s));
        const FeedDocument::Item &item = feed->items->first();
        // Markup inside CDATA is text to XML and stays in the title as it is.
        QCOMPARE(item.title, std::optional<QString>(u"A <b>bold</b> claim"_s));
        QCOMPARE(item.link, std::optional<QString>(u"https://fish.example/a/"_s));
        // Exactly one level of escaping is removed: &amp;amp; in the source becomes &amp;, which
        // is still valid HTML. The text comes from description, although content:encoded is
        // present as well.
        QCOMPARE(item.content, std::optional<QString>(u"<p>Escaped &amp; fine</p>"_s));
        // An unreadable date costs the item its date only; the item itself stays.
        QVERIFY(!item.date);
    }

    void atomFields()
    {
        const Result<FeedDocument> feed = FeedDocument::parse("<feed xmlns=\"http://www.w3.org/2005/Atom\"> <title type=\"html\">Fish &amp;amp; Chips</title><subtitle type=\"xhtml\"><div xmlns=\"http://www.w3.org/1999/xhtml\">A <em>fine</em> day</div></subtitle> <link rel=\"self\" href=\"/feed.atom\"/><link rel=\"alternate\" href=\"https://fish.example/\"/> <entry><title>First</title><link rel=\"enclosure\" href=\"https://fish.example/a.mp3\"/> <link href=\"https://fish.example/first/\"/><published>2024-02-29T10:00:00+01:00</published> <content type=\"html\">&lt;p&gt;Body&lt;/p&gt;</content><summary>Not used</summary></entry> <entry><title>Second</title></entry></feed>"_ba);
        QVERIFY(feed);
        // As in RSS, XML escaping is undone once and the HTML escaping stays, so the title still
        // reads &amp;.
        QCOMPARE(feed->title, std::optional<QString>(u"Fish &amp; Chips"_s));
        // For xhtml the wrapping div is dropped and the markup inside it is kept as text.
        QCOMPARE(feed->description, std::optional<QString>(u"A <em>fine</em> day"_s));
        // Links are kept in document order with their rel, the self link included; choosing
        // between them is left to the caller.
        QCOMPARE(feed->links.size(), 2);
        QCOMPARE(feed->links.at(1).rel, std::optional<QString>(u"alternate"_s));
        const FeedDocument::Item &first = feed->items->at(0);
        // The enclosure comes first in the entry and so stays first, ahead of the link to the
        // page.
        QCOMPARE(first.links.first().href, std::optional<QString>(u"https://fish.example/a.mp3"_s));
        QCOMPARE(first.content, std::optional<QString>(u"<p>Body</p>"_s));
        // 10:00 at +01:00 is 09:00 UTC, on a leap day.
        QCOMPARE(first.date, std::optional<QDateTime>(utc(2024, 2, 29, 9, 0, 0)));
        // An entry without links has an empty list, while missing content is an empty optional.
        QVERIFY(feed->items->at(1).links.isEmpty());
        QVERIFY(!feed->items->at(1).content);
    }

    // Bytes no one should be able to use against the reader: they fail or parse, and quickly.
    void hostile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("parses");
        // Entity a holds 24 characters, and each of b to l refers four times to the one before.
        // Expanding &l; fully would give 24 * 4^11, about 100 million characters, from a document
        // of a few hundred bytes.
        QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaa\">";
        for (int i = 1; i < 12; ++i)
            laughs += "<!ENTITY " + QByteArray(1, char('a' + i)) + " \"" + QByteArray("&") + char('a' + i - 1) + ";&"
                      + char('a' + i - 1) + ";&" + char('a' + i - 1) + ";&" + char('a' + i - 1) + ";\">";
        laughs += "]><rss><channel><title>&l;</title></channel></rss>";
        QTest::newRow("entity-expansion") << laughs << false;
        // An external entity is never read: the title stays empty.
        QTest::newRow("external-entity") << fixture(u"external-entity.xml"_s) << true;
        QByteArray deep = "<rss><channel>";
        for (int i = 0; i < 100000; ++i)
            deep += "<x>";
        QTest::newRow("deep-nesting-unclosed") << deep << false;
        // hostile() recognises this row by the title "Big" and then checks the length of the
        // item's text.
        QByteArray huge = "<rss><channel><title>Big</title><item><title>One</title><link>https://a.example/</link><description>";
        huge += QByteArray(8 * 1024 * 1024, 'a');
        huge += "</description></item></channel></rss>";
        QTest::newRow("huge-item") << huge << true;
        // Closed markup nested in a text, in Atom's xhtml and in an element that is skipped.
        const auto nested = [](int levels) -> QByteArray { return QByteArray("<b>").repeated(levels) + QByteArray("</b>").repeated(levels); };
        // The start shared by the RSS rows below. Their tags are all closed, so a refusal comes
        // from the depth and not from broken XML.
        const QByteArray item = "<rss><channel><title>Nested</title><item><title>One</title><link>https://a.example/</link>";
        QTest::newRow("deep-description") << item + "<description>" + nested(70000) + "</description></item></channel></rss>"
                                          << false;
        // The counterpart to the 70000 levels above: 256 levels must still parse, so a depth limit
        // may not be set below what this row needs.
        QTest::newRow("description-nested-256") << item + "<description>" + nested(256) + "</description></item></channel></rss>"
                                                << true;
        // Depth counts inside an element the reader has no use for, too.
        QTest::newRow("deep-unknown-element") << item + "<extra>" + nested(70000) + "</extra></item></channel></rss>" << false;
        QTest::newRow("deep-atom-xhtml")
            << "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Nested</title><entry><title>One</title>"
               "<content type=\"xhtml\"><div>" + nested(70000) + "</div></content></entry></feed>"_ba
            << false;
        QTest::newRow("json-deep") << QByteArray(100000, '[') << false;
        // The length is given because the literal contains a NUL, where a length taken from the C
        // string would stop: 5 + 1 + 10 + 6 = 22 bytes.
        QTest::newRow("nul-bytes") << QByteArray("<rss>\0<channel/></rss>", 22) << false;
    }
    void hostile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, parses);
        const Result<FeedDocument> feed = FeedDocument::parse(bytes);
        QCOMPARE(bool(feed), parses);
        // Parsing the large item is not enough; its 8 MiB of text must arrive uncut.
        if (feed && feed->title == u"Big"_s)
            QCOMPARE(feed->items->first().content->size(), 8 * 1024 * 1024);
        if (feed) { // an expansion that succeeded would have to stay small, and read no file
            QVERIFY(feed->title.value_or(QString()).size() < 1'000'000);
            QVERIFY(!feed->title.value_or(QString()).contains(u"root:"_s));
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestFeedDocument)
#include "tst_feeddocument.moc"
