// Random input for the feed reader, the page parser and the selector matcher: mutated corpus
// feeds and pages, and plain noise. Nothing may crash, hang or (under the sanitizer build) touch
// memory it should not; the outcome itself is not checked.
#include <following/cssselector.h>
#include <following/feeddocument.h>
#include <following/feedutils.h>
#include <following/htmldocument.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Following;

// Fragments that open, close or break off the constructs of XML, HTML and JSON Feed, so that an
// insertion is more likely to reach deep parser states than a random byte. The DOCTYPE entry
// declares an entity that refers to itself. \xC3 begins a UTF-8 sequence that nothing completes,
// and \xFF is never valid in UTF-8.
static const QByteArrayList tokens{
    "<", ">", "</", "/>", "<![CDATA[", "]]>", "&", "&amp;", "&nbsp;", "&#", "&#x", ";", "\"", "'", "=",
    "<item>", "</item>", "<entry>", "<title>", "</title>", "<link href=\"", "<rss>", "<feed xmlns=\"http://www.w3.org/2005/Atom\">",
    "<!DOCTYPE x [<!ENTITY e \"&e;\">]>", "{", "}", "[", "]", ":", ",", "\"items\":", "\"version\":\"https://jsonfeed.org/version/1\"",
    "<link rel=alternate type=application/rss+xml href=", "<meta property='og:image' content=", "\xC3", "\xFF", "\x00",
    "<script>", "<template>", "<svg>", "<math>", "<table>", "<td>", "<!--", "-->",
};

// Works on its own copy, so the caller's seed stays as it was. Each edit starts from the result of
// the one before, which lets a cut be followed by an insertion or a repeated run be damaged again.
static QByteArray mutated(QByteArray bytes, QRandomGenerator &random)
{
    // bounded(8) gives 0 to 7, hence 1 to 8 edits.
    const int edits = 1 + int(random.bounded(8));
    for (int i = 0; i < edits; ++i) {
        // Drawn again for each edit because the size changes. An earlier cut may have left
        // nothing, and then the position is 0 without a draw.
        const qsizetype at = bytes.isEmpty() ? 0 : qsizetype(random.bounded(quint32(bytes.size())));
        switch (random.bounded(5)) {
        case 0: // flip a byte
            if (!bytes.isEmpty())
                bytes[at] = char(random.bounded(256));
            break;
        case 1: // cut
            bytes.truncate(at);
            break;
        case 2: // insert a token
            bytes.insert(at, tokens.at(random.bounded(tokens.size())));
            break;
        case 3: // remove a run
            // Removes 0 to 63 bytes. A run that reaches past the end is clipped by QByteArray.
            bytes.remove(at, qsizetype(random.bounded(64)));
            break;
        default: // repeat a run
            // The run has at most 127 bytes and is written at most 20 times, so one edit adds no
            // more than 2540 bytes. That bounds the growth while still building deep or long
            // repetitions.
            bytes.insert(at, bytes.mid(at, qsizetype(random.bounded(128))).repeated(1 + int(random.bounded(20))));
            break;
        }
    }
    return bytes;
}

// Joins 0 to 11 pieces without regard to grammar. Most results are malformed, but "[", "rel", "=",
// "icon", "]" in a row gives the valid [rel=icon], and no pieces give an empty selector.
static QString randomSelector(QRandomGenerator &random)
{
    static const QStringList pieces{u"link"_s, u"meta"_s, u"*"_s, u"["_s, u"]"_s, u"rel"_s, u"="_s, u"'"_s,
                                    u"\""_s, u"icon"_s, u"sizes"_s, u" "_s, u"og:image"_s, u"property"_s,
                                    u"\u00E9"_s, u"-"_s, u"_"_s, u"a"_s};
    QString selector;
    const int n = int(random.bounded(12));
    for (int i = 0; i < n; ++i)
        selector += pieces.at(random.bounded(pieces.size()));
    return selector;
}

class TestFeedFuzz : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void randomInput()
    {
        QByteArrayList seeds;
        const QDir corpus(QFINDTESTDATA("data/corpus"));
        // The listing does not descend into subfolders, which is why the page in hugo-site-v1 is
        // added by hand below.
        for (const QFileInfo &file : corpus.entryInfoList({u"*.xml"_s, u"*.json"_s, u"*.html"_s}, QDir::Files)) {
            QFile f(file.filePath());
            if (f.open(QIODevice::ReadOnly))
                seeds.append(f.readAll());
        }
        QFile page(QFINDTESTDATA("data/corpus/hugo-site-v1/index.html"));
        QVERIFY(page.open(QIODevice::ReadOnly));
        seeds.append(page.readAll());
        // Fails when the corpus is not found or has shrunk, instead of fuzzing from next to
        // nothing.
        QVERIFY(seeds.size() >= 7);

        // Read as unsigned: half the seeds printed below are past the range of an int.
        const quint32 seed = qEnvironmentVariableIsSet("VORLET_FUZZ_SEED")
                                 ? qgetenv("VORLET_FUZZ_SEED").toUInt()
                                 : QRandomGenerator::global()->generate();
        // Printed before the first round, so the seed is in the log even if a parser crashes.
        qInfo("seed %u (set VORLET_FUZZ_SEED to repeat)", seed);
        QRandomGenerator random(seed);
        // An unset, unreadable, zero or negative value gives 20 seconds; 60 gives 60'000 ms.
        const QDeadlineTimer deadline(qEnvironmentVariableIntValue("VORLET_FUZZ_SECONDS") > 0
                                          ? qEnvironmentVariableIntValue("VORLET_FUZZ_SECONDS") * 1000
                                          : 20'000);
        int rounds = 0;
        // Whichever limit comes first ends the run. The deadline is looked at between rounds only,
        // so it does not interrupt a call that hangs.
        while (!deadline.hasExpired() && rounds < 200'000) {
            ++rounds;
            QByteArray input = random.bounded(10) == 0
                                   ? QByteArray(qsizetype(random.bounded(512)), Qt::Uninitialized)
                                   : mutated(seeds.at(random.bounded(seeds.size())), random);
            // Overwrites every byte but keeps the length, so noise also comes in the sizes of
            // whole pages.
            if (input.size() && random.bounded(10) == 0) {
                for (char &c : input)
                    c = char(random.bounded(256));
            }
            const Result<FeedDocument> feed = FeedDocument::parse(input);
            if (feed)
                (void)feed->summary();
            if (feed && rounds % 20 == 0) // it writes a progress line each time
                (void)FeedUtils::readFeed(input, QUrl(u"https://base.example/a/b"_s));
            (void)FeedUtils::homeLinkOfFeed(input);

            // Markup the parser refuses is no page, as for the application's callers.
            const HtmlPage document = HtmlDocument::parse(QString::fromUtf8(input));
            if (document) {
                (void)document->text();
                (void)document->title();
            }
            // Drawn even when there is no page. No draw in the loop depends on what a parser
            // returned, so the sequence for a seed stays the same when parser behaviour changes.
            const QString selector = randomSelector(random);
            const Result<QList<HtmlElement>> found = document ? document->select(selector) : Result<QList<HtmlElement>>();
            if (found) {
                for (const HtmlElement &element : *found) {
                    (void)element.tagName();
                    (void)element.attribute(u"href"_s);
                    (void)FeedUtils::availableFeedFromLink(element, QUrl(u"https://base.example/"_s));
                }
            }
            (void)CssSelector::parse(QString::fromUtf8(input.left(64)));
        }
        qInfo("%d rounds", rounds);
        // Guards against a pass in which the loop body never ran.
        QVERIFY(rounds > 0);
    }
};

QTEST_GUILESS_MAIN(TestFeedFuzz)
#include "tst_feedfuzz.moc"
