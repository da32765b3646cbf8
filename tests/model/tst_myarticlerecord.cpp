/*
 * Checks how an article record is read from JSON, which values it takes for missing keys, and how
 * it goes back to JSON and to disk. The decoding tests add members to one shared set of required
 * keys or cut one out, so each row differs from a decodable object in one place. The other tests
 * start from a sample record and follow it out and back. A logged warning fails the running test,
 * so tolerated input has to be tolerated silently.
 */
#include "modeltestsupport.h"

#include <model/myarticlerecord.h>

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;
using Vorlet::Result;

// Members only, without braces and without a comma at the end: a row appends ",key:value" and
// decode() adds the braces.
static const QByteArray requiredKeys = R"("id":"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9","link":"/0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9/",)"
                                       R"("title":"T","content":"C","created":725760000.125)";

// Text that is not JSON ends up here as an empty object, which lacks the required keys. A typing
// error in a row that expects failure would therefore go unnoticed.
static Result<MyArticleRecord> decode(const QByteArray &members)
{
    return myArticleRecordFromJson(QJsonDocument::fromJson("{" + members + "}").object());
}

class TestMyArticleRecord final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ModelTestSupport::setUpTestCase(); }
    // The pattern holds for one test run only, so it is set again before each function and each
    // data row.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("required-only") << requiredKeys << true;
        // The comma is cut together with the member; otherwise the rest would not parse and the
        // row would prove nothing about "link".
        QTest::newRow("missing-link") << QByteArray(requiredKeys).replace(R"("link":"/0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9/",)", "") << false;
        QTest::newRow("article-type-2") << requiredKeys + R"(,"articleType":2)" << false;
        QTest::newRow("star-type-9") << requiredKeys + R"(,"starType":9)" << false;
        QTest::newRow("navigation-weight-string") << requiredKeys + R"(,"navigationWeight":"1")" << false;
        QTest::newRow("starred-text") << requiredKeys + R"(,"starred":"2024-01-01")" << false;
        QTest::newRow("summary-null") << requiredKeys + R"(,"summary":null)" << true;
        // A wrong type is forgiven for cids, pinned and originalPostID, but not for starred,
        // navigationWeight or the entries of attachments.
        QTest::newRow("cids-string-forgiven") << requiredKeys + R"(,"cids":"Qm")" << true;
        QTest::newRow("pinned-text-forgiven") << requiredKeys + R"(,"pinned":"yesterday")" << true;
        QTest::newRow("original-post-id-number-forgiven") << requiredKeys + R"(,"originalPostID":7)" << true;
        QTest::newRow("attachments-not-strings") << requiredKeys + R"(,"attachments":[1])" << false;
    }
    void decoding()
    {
        QFETCH(QByteArray, members);
        QFETCH(bool, decodes);
        QCOMPARE(decode(members).has_value(), decodes);
    }

    void minimalRecordDefaults()
    {
        const MyArticleRecord record = *decode(requiredKeys);
        QCOMPARE(record.own.articleType, ArticleType::Blog);
        QCOMPARE(record.article.starType, ArticleStarType::Star);
        QCOMPARE(record.own.summary, std::nullopt);
        QCOMPARE(record.own.isIncludedInNavigation, false);
        QCOMPARE(record.own.navigationWeight, std::nullopt); // the default 1 does not survive
        QCOMPARE(record.own.cids, StringMap());
        QCOMPARE(record.own.tags, StringMap());
        QCOMPARE(record.own.pinned, std::nullopt);

        // Missing and unreadable differ for the maps: without the key they are empty, with a value
        // of the wrong type they are nullopt. pinned is nullopt in both cases.
        const MyArticleRecord forgiven = *decode(requiredKeys + R"(,"cids":"Qm","tags":[],"pinned":"x")");
        QCOMPARE(forgiven.own.cids, std::nullopt);
        QCOMPARE(forgiven.own.tags, std::nullopt);
        QCOMPARE(forgiven.own.pinned, std::nullopt);
    }

    void summaryIsAlwaysWritten()
    {
        MyArticleRecord record = ModelTestSupport::sampleArticleRecord(u"0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9"_s,
                                                                       u"T"_s, ArticleType::Page);
        QJsonObject json = toJson(record);
        QVERIFY(json.contains(u"summary"_s));
        QVERIFY(json.value(u"summary"_s).isNull());
        QCOMPARE(json.value(u"starType"_s), QJsonValue(0));
        QCOMPARE(json.value(u"articleType"_s), QJsonValue(1));
        // mid(1) and chopped(1) take off the outer braces, which decode() puts on again.
        QCOMPARE(decode(QJsonDocument(json).toJson(QJsonDocument::Compact).mid(1).chopped(1))->own.summary, std::nullopt);
    }

    void roundTrip()
    {
        MyArticleRecord record = ModelTestSupport::sampleArticleRecord(u"0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9"_s,
                                                                       u"Trip"_s, ArticleType::Blog);
        // Half and quarter seconds are whole milliseconds and exact in binary, so the dates can be
        // compared for equality after the trip. The negative one below lies before the zero point
        // of the scale.
        record.article.starred = ModelTestSupport::date(725800000.5);
        record.article.starType = ArticleStarType::Plan;
        record.article.videoFilename = u"v.mp4"_s;
        record.article.attachments = QStringList{u"a.png"_s, u"v.mp4"_s};
        record.own.slug = u"trip"_s;
        record.own.summary = u"Short"_s;
        record.own.heroImageWidth = 1024;
        record.own.navigationWeight = 3;
        record.own.cids = StringMap{{u"a.png"_s, u"QmA"_s}};
        record.own.tags = StringMap{{u"travel"_s, u"Travel"_s}};
        record.own.originalPostDate = ModelTestSupport::date(-5.25);
        record.own.pinned = ModelTestSupport::date(725800001);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9.json"_s);
        QVERIFY(saveMyArticleRecord(record, path));
        const Result<MyArticleRecord> back = loadMyArticleRecord(path);
        QVERIFY(back);
        QCOMPARE(*back, record);
        // A missing file gives an error result and no warning, which init() would turn into a
        // failure.
        QVERIFY(!loadMyArticleRecord(dir.filePath(u"missing.json"_s)));
    }
};

QTEST_GUILESS_MAIN(TestMyArticleRecord)
#include "tst_myarticlerecord.moc"
