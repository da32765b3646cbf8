// Our feed reader against python3-feedparser on feeds made by other programs (hugo, npm's feed
// package; data/corpus/make_corpus.sh) and on hostile ones: titles, links, ids and dates.
#include <following/feeddocument.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Following;

// A missing value becomes JSON null. A key absent from a QJsonObject reads as Undefined, which is
// not equal to null, so the reference has to spell out its nulls.
static QJsonValue text(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

class TestFeedCorpus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Makes a warning logged during a row fail that row, even when the compared values agree.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void agreesWithFeedparser_data()
    {
        QTest::addColumn<QString>("path");
        const QDir corpus(QFINDTESTDATA("data/corpus"));
        const QStringList files = corpus.entryList({u"*.xml"_s, u"*.json"_s}, QDir::Files, QDir::Name);
        // Without this a missing or shrunken corpus would leave few rows or none, and the test
        // would pass having compared little.
        QVERIFY(files.size() >= 6);
        for (const QString &file : files)
            QTest::newRow(qPrintable(file)) << corpus.filePath(file);
    }
    void agreesWithFeedparser()
    {
        QFETCH(QString, path);
        QProcess python;
        python.start(u"/usr/bin/python3"_s, {QFINDTESTDATA("data/corpus/feedparser_dump.py"), path});
        // A missing interpreter, a non-zero exit and a run of over 60 seconds all lead to a skip
        // of the row.
        if (!python.waitForFinished(60'000) || python.exitCode() != 0)
            QSKIP("python3-feedparser is not available");
        const QJsonObject expected = QJsonDocument::fromJson(python.readAllStandardOutput()).object();

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Result<FeedDocument> feed = FeedDocument::parse(file.readAll());
        QVERIFY2(feed, qPrintable(feed ? QString() : feed.error().detail));
        QCOMPARE(text(feed->title), expected.value(u"title"_s));

        const QJsonArray entries = expected.value(u"entries"_s).toArray();
        // A feed without an item list counts as one with no items here, since the reference always
        // yields an array.
        const QList<FeedDocument::Item> items = feed->items.value_or(QList<FeedDocument::Item>());
        // Has to precede the loop, which uses the same index for both lists; a mismatch ends the
        // test here.
        QCOMPARE(items.size(), entries.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            const FeedDocument::Item &item = items.at(i);
            const QJsonObject entry = entries.at(i).toObject();
            // For Atom the first link is taken whatever its rel. Other kinds have a single link,
            // trimmed before it is compared.
            const std::optional<QString> link
                = feed->kind == FeedDocument::Kind::Atom
                      ? (item.links.isEmpty() ? std::nullopt : item.links.first().href)
                      : (item.link ? std::optional<QString>(item.link->trimmed()) : std::nullopt);
            const QString where = u"item "_s + QString::number(i) + u": "_s;
            QVERIFY2(text(item.title) == entry.value(u"title"_s),
                     qPrintable(where + item.title.value_or(u"-"_s) + u" / "_s + entry.value(u"title"_s).toString()));
            // feedparser takes a guid for the link when an item has none.
            if (link || entry.value(u"id"_s) != entry.value(u"link"_s))
                QCOMPARE(text(link), entry.value(u"link"_s));
            QCOMPARE(text(item.id), entry.value(u"id"_s));
            const QJsonValue published = entry.value(u"published"_s);
            // Dates are compared as whole seconds since the epoch, so fractions and the original
            // offset play no part. An item without a date must match a null.
            QVERIFY2((item.date ? QJsonValue(double(item.date->toSecsSinceEpoch())) : QJsonValue(QJsonValue::Null))
                         == published,
                     qPrintable(where + (item.date ? item.date->toString(Qt::ISODate) : u"no date"_s)));
        }
    }
};

QTEST_GUILESS_MAIN(TestFeedCorpus)
#include "tst_feedcorpus.moc"
