// Reads a generated feed of N items (10,000 by default) as a followed site does, RSS, Atom and
// JSON Feed in turn, and prints the time beside python3-feedparser's on the same file (JSON Feed:
// Python's json module alone, as Debian's feedparser has no JSON Feed reader). "parse" is the
// feed reader alone, "articles" adds making the article records (ids, canonical links, dates);
// the ratio compares "articles" with Python.
//   bench_feedparse [items] [rounds]
#include <following/feeddocument.h>
#include <following/feedutils.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace Vorlet::Following;

// For the XML kinds only: "&" becomes "&amp;" and "<" becomes "&lt;". The JSON branch writes its
// own text.
static QByteArray escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// Builds the whole feed in memory as head, items and tail. Each of the three parts tests the kind
// in the same order, and whatever is neither rss nor atom becomes JSON, so a new kind needs a
// branch in all three.
static QByteArray makeFeed(const QString &kind, int items)
{
    const QDateTime start(QDate(2020, 1, 1), QTime(8, 0), Qt::UTC);
    QByteArray out;
    if (kind == u"rss"_s)
        out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>Benchmark &amp; Co</title>"
              "<link>https://bench.example/</link><description>Many items</description>\n";
    else if (kind == u"atom"_s)
        out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Benchmark</title>"
              "<link rel=\"alternate\" href=\"https://bench.example/\"/><id>urn:bench</id><updated>2020-01-01T00:00:00Z</updated>\n";
    else
        out = "{\"version\":\"https://jsonfeed.org/version/1.1\",\"title\":\"Benchmark\",\"items\":[\n";
    for (int i = 0; i < items; ++i) {
        // Items are an hour apart: item 25 is dated 2 January 2020, 09:00 UTC. Widening to 64 bits
        // first keeps the product from overflowing an int, which it would from item 596,524 on.
        const QDateTime date = start.addSecs(qint64(i) * 3600);
        // Differs for each item and serves as its id as well as its link.
        const QByteArray link = "https://bench.example/posts/" + QByteArray::number(i) + "/";
        const QByteArray title = escaped(u"Post number %1 \u2014 caf\u00E9 & more"_s.arg(i));
        // HTML escaped once for XML, so a reader gets real tags back after decoding. JSON needs no
        // such escaping and carries a shorter paragraph of its own.
        const QByteArray body = "&lt;p&gt;Paragraph " + QByteArray::number(i)
                                + " with &lt;a href=\"https://example.org/\"&gt;a link&lt;/a&gt; and some words to read.&lt;/p&gt;";
        // RSS dates need English day and month names, hence the C locale whatever the machine's
        // is; the fixed +0000 holds because the dates are in UTC. In the JSON branch a comma goes
        // before each item except the first, as a trailing one would be invalid.
        if (kind == u"rss"_s)
            out += "<item><title>" + title + "</title><link>" + link + "</link><guid>" + link + "</guid><pubDate>"
                   + QLocale::c().toString(date, u"ddd, dd MMM yyyy HH:mm:ss +0000"_s).toUtf8() + "</pubDate><description>"
                   + body + "</description></item>\n";
        else if (kind == u"atom"_s)
            out += "<entry><title>" + title + "</title><link href=\"" + link + "\"/><id>" + link + "</id><published>"
                   + date.toString(Qt::ISODate).toUtf8() + "</published><updated>" + date.toString(Qt::ISODate).toUtf8()
                   + "</updated><content type=\"html\">" + body + "</content></entry>\n";
        else
            out += QByteArray(i ? "," : "") + "{\"id\":\"" + link + "\",\"url\":\"" + link + "\",\"title\":\"Post number "
                   + QByteArray::number(i) + " \\u2014 caf\\u00e9 & more\",\"content_html\":\"<p>Paragraph "
                   + QByteArray::number(i) + "</p>\",\"date_published\":\"" + date.toString(Qt::ISODate).toUtf8() + "\"}\n";
    }
    if (kind == u"rss"_s)
        out += "</channel></rss>\n";
    else if (kind == u"atom"_s)
        out += "</feed>\n";
    else
        out += "]}\n";
    return out;
}

// Takes the path and the rounds as arguments and prints the item count and the best time in
// seconds. The file is read before the clock starts, as the C++ side also works from memory. The
// first round includes importing feedparser, which the best of several rounds leaves out.
static const char pythonReader[] = R"PY(
import json, sys, time
path, rounds = sys.argv[1], int(sys.argv[2])
data = open(path, 'rb').read()
best = None
for _ in range(rounds):
    start = time.perf_counter()
    if path.endswith('.json'):
        n = len(json.loads(data)['items'])
    else:
        import feedparser
        n = len(feedparser.parse(data).entries)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print('%d %.6f' % (n, best))
)PY";

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int items = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    QTemporaryDir dir;
    std::printf("%-10s %8s %12s %14s %14s %8s\n", "feed", "items", "parse (ms)", "articles (ms)", "python (ms)",
                "ratio");
    for (const QString &kind : {u"rss"_s, u"atom"_s, u"json"_s}) {
        const QByteArray bytes = makeFeed(kind, items);
        // The suffix matters: the Python script chooses its JSON reader by it.
        const QString path = dir.filePath(u"feed."_s + (kind == u"json"_s ? u"json"_s : u"xml"_s));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
        // Closing flushes the buffer, so that Python finds the complete file.
        file.close();

        // -1 stands for no round yet; after that the fastest round is kept, the one least
        // disturbed by other work on the machine.
        double bestParse = -1;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            const auto document = FeedDocument::parse(bytes);
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            bestParse = bestParse < 0 ? ms : qMin(bestParse, ms);
        }
        double best = -1;
        qsizetype parsed = 0;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            const auto feed = FeedUtils::readFeed(bytes, QUrl(u"https://bench.example/"_s));
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            // The count shows in the table as a check on the reading: -1 means that no feed or no
            // article list came back.
            parsed = feed && feed->articles ? feed->articles->size() : -1;
            best = best < 0 ? ms : qMin(best, ms);
        }

        QProcess python;
        python.start(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromUtf8(pythonReader), path, QString::number(rounds)});
        double pythonMs = -1;
        // If Python cannot start, fails (feedparser not installed, for one) or takes over ten
        // minutes, the time stays -1 and the ratio is printed as 0.00.
        if (python.waitForFinished(600'000) && python.exitCode() == 0) {
            // An output of "10000 0.812345" splits into two fields, and the second becomes 812.345
            // ms.
            const QList<QByteArray> fields = python.readAllStandardOutput().trimmed().split(' ');
            if (fields.size() == 2)
                pythonMs = fields.at(1).toDouble() * 1000;
        }
        // Below 1 the C++ reader is the faster: 50 ms against 800 ms prints 0.06.
        std::printf("%-10s %8lld %12.1f %14.1f %14.1f %8.2f\n", qPrintable(kind), qlonglong(parsed), bestParse, best,
                    pythonMs,
                    pythonMs > 0 ? best / pythonMs : 0.0);
    }
    return 0;
}
