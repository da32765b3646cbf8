// The records inside a backup bundle: what is written, what is read back, and what is refused.

#include "backupsamples.h"

#include <store/backup/backupmyvorletmodel.h>

#include <model/myvorletmodel.h>

#include <platform/jsonsettings.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Store;
using namespace BackupSamples;

// Builds one backup model with a full article and a bare one, writes it out as JSON and checks
// what the reader makes of that JSON, whole or edited. The JSON helper starts from the model
// helper, so the round trip can compare both sides, and the tests that need damage edit their own
// copy. Articles are found by position: index 0 is the full one, index 1 the bare one.
static const QUuid siteId = QUuid::fromString(u"5f0c2a8e-3b1d-4c6e-9a7f-0123456789ab"_s);
static const QUuid articleId = QUuid::fromString(u"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"_s);
static const QUuid bareId = QUuid::fromString(u"1a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"_s);

static BackupMyVorletModel sampleBackup()
{
    MyVorletRecord site = fullSite(siteId, u"k51sample"_s);
    // Cleared so that the sample has the shape of what fromSite writes, which carries no
    // credentials.
    site.plausibleAPIKey.reset();
    site.nodewardAPIKey.reset();
    site.filebaseAPIToken.reset();
    return BackupMyVorletModel{site, {BackupArticleModel{fullArticle(articleId, u"rain"_s)},
                                      BackupArticleModel{bareArticle(bareId)}}};
}

static QJsonObject sampleJson()
{
    // Encoding to bytes and parsing again puts numbers and dates through text, as a stored bundle
    // would; taking the object from toJson directly would skip that step.
    return QJsonDocument::fromJson(JSONCoder::encode(sampleBackup().toJson())).object();
}

class TestBackupRecords final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        installSettingsFormat();
    }

    void roundTripKeepsEveryFieldAndInstant()
    {
        const BackupMyVorletModel backup = sampleBackup();
        const Result<BackupMyVorletModel> read = BackupMyVorletModel::fromJson(sampleJson());
        QVERIFY2(read, read ? "" : qPrintable(read.error().detail));
        QCOMPARE(read->site, backup.site);
        QCOMPARE(read->articles.size(), 2);
        QCOMPARE(read->articles[0], backup.articles[0]);
        QCOMPARE(read->articles[1], backup.articles[1]);
        // A quarter is exact in binary and in milliseconds, so equality needs no tolerance; a
        // reader that kept whole seconds would give 725900200 and fail.
        QCOMPARE(read->articles[0].record.own.pinned, date(725900200.25)); // fractions kept
    }

    void absentFieldsWriteNoKeyAndNullReadsAsAbsent()
    {
        const QJsonObject bare = sampleJson().value(u"articles"_s).toArray().at(1).toObject();
        for (const QString &key : {u"summary"_s, u"articleType"_s, u"cids"_s, u"tags"_s, u"slug"_s})
            QVERIFY2(!bare.contains(key), qPrintable(key));
        // Searches the whole encoded text, so it covers the site's own fields too; it needs sample
        // data with no "null" inside a string.
        QVERIFY(!JSONCoder::encode(sampleBackup().toJson()).contains("null"));

        QJsonObject json = sampleJson();
        // A null in an optional field reads as absent, and a key the reader does not know is
        // passed over rather than refused.
        json.insert(u"domain"_s, QJsonValue::Null);
        json.insert(u"unknownKey"_s, 5);
        const Result<BackupMyVorletModel> read = BackupMyVorletModel::fromJson(json);
        QVERIFY(read);
        QCOMPARE(read->site.domain, std::nullopt);
        QCOMPARE(read->articles[1].record.own.articleType, std::nullopt);
        QCOMPARE(read->articles[1].record.own.cids, std::nullopt);
    }

    void fromSiteLeavesCredentialsOut()
    {
        MyVorletModel site(fullSite(siteId, u"k51sample"_s));
        const QByteArray written = JSONCoder::encode(BackupMyVorletModel::fromSite(site).toJson());
        // The last two are parts of key names, so a credential key written with an empty value is
        // caught as well as the values themselves.
        for (const char *secret : {"plausible-secret", "nodeward-secret", "filebase-secret", "APIKey", "APIToken"})
            QVERIFY2(!written.contains(secret), secret);
        QVERIFY(written.contains("\"articles\": [")); // a site with no articles loaded still writes the list
    }

    void unreadableRecords_data()
    {
        QTest::addColumn<QString>("articleKey"); // empty: the key is of the site
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: the key is removed

        const QJsonValue removed{QJsonValue::Undefined};
        QTest::newRow("no templateName (a public site document)") << QString() << u"templateName"_s << removed;
        QTest::newRow("no articles") << QString() << u"articles"_s << removed;
        // Null is refused here, unlike for domain, because ipns must have a value.
        QTest::newRow("null ipns") << QString() << u"ipns"_s << QJsonValue(QJsonValue::Null);
        QTest::newRow("id not a UUID") << QString() << u"id"_s << QJsonValue(u"site-1"_s);
        QTest::newRow("date as text") << QString() << u"created"_s << QJsonValue(u"2024-01-01"_s);
        QTest::newRow("tags of the wrong type") << QString() << u"tags"_s << QJsonValue(3);
        QTest::newRow("article without starType") << u"a"_s << u"starType"_s << removed;
        QTest::newRow("starType 8") << u"a"_s << u"starType"_s << QJsonValue(8);
        QTest::newRow("articleType 2") << u"a"_s << u"articleType"_s << QJsonValue(2);
        QTest::newRow("article without content") << u"a"_s << u"content"_s << removed;
        QTest::newRow("pinned as text") << u"a"_s << u"pinned"_s << QJsonValue(u"soon"_s);
        QTest::newRow("cids of the wrong type") << u"a"_s << u"cids"_s << QJsonValue(u"x"_s);
    }

    void unreadableRecords()
    {
        QFETCH(QString, articleKey);
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        // The unedited sample is readable, as the round trip shows, so a refusal here comes from
        // the one edit of the row.
        QJsonObject json = sampleJson();
        const auto edit = [&](QJsonObject &object) {
            if (value.isUndefined())
                object.remove(key);
            else
                object.insert(key, value);
        };
        if (articleKey.isEmpty()) {
            edit(json);
        } else {
            QJsonArray articles = json.value(u"articles"_s).toArray();
            // JSON arrays and objects are values, so the edited article goes back into the array
            // and the array back into the site; without both steps the damage would be lost and
            // the record would still read.
            QJsonObject first = articles.at(0).toObject();
            edit(first);
            articles.replace(0, first);
            json.insert(u"articles"_s, articles);
        }
        QVERIFY(!BackupMyVorletModel::fromJson(json));
    }
};

QTEST_GUILESS_MAIN(TestBackupRecords)
#include "tst_backuprecords.moc"
