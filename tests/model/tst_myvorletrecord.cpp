/*
 * Checks when two sites count as equal, how a site record maps to JSON, where its credentials are
 * kept, and that killing a writer never leaves a broken record. The program has two roles:
 * normally it runs the tests, but with "--write-forever" and a path it saves records in a loop.
 * The kill test starts this same executable in the second role and stops it at varying moments.
 * The JSON tests share one list of required members, to which each row adds or from which it cuts.
 */
#include "modeltestsupport.h"

#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/myvorletrecord.h>

#include <platform/keychainhelper.h>

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;
using Vorlet::Result;

// Seven members without the outer braces, which object() adds. No comma stands at the end, so an
// appended member has to bring its own.
static const QByteArray requiredKeys = R"("id":"5F0C2A8E-3B1D-4C6E-9A7F-0123456789AB","name":"N","about":"A",)"
                                       R"("ipns":"k51","templateName":"T","created":725760000.5,"updated":725760001)";

static QJsonObject object(const QByteArray &members)
{
    return QJsonDocument::fromJson("{" + members + "}").object();
}

class TestMyVorletRecord final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ModelTestSupport::setUpTestCase(); }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    // Two sites built alike, then one changed as the row says.
    void siteEquality_data()
    {
        // The rows draw the line of equality: metrics and ops are left out of it, while the
        // publishing and rebuilding flags count. An absent list differs from an empty one.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("equal");
        QTest::newRow("unchanged") << u"none"_s << true;
        QTest::newRow("metrics-only") << u"metrics"_s << true;
        QTest::newRow("ops-only") << u"ops"_s << true;
        QTest::newRow("same-article-other-object") << u"article-copy"_s << true;
        QTest::newRow("publishing") << u"publishing"_s << false;
        QTest::newRow("rebuilding") << u"rebuilding"_s << false;
        QTest::newRow("name") << u"name"_s << false;
        QTest::newRow("credential") << u"credential"_s << false;
        QTest::newRow("avatar") << u"avatar"_s << false;
        QTest::newRow("cover-art") << u"cover-art"_s << false;
        QTest::newRow("drafts-absent-vs-empty") << u"drafts-absent"_s << false;
        QTest::newRow("articles-absent-vs-empty") << u"articles-absent"_s << false;
        QTest::newRow("article-other-id") << u"article-other"_s << false;
        QTest::newRow("article-missing") << u"article-missing"_s << false;
    }
    void siteEquality()
    {
        QFETCH(QString, change);
        QFETCH(bool, equal);
        const auto article = [](const char *id) {
            return new MyArticleModel(ModelTestSupport::sampleArticleRecord(QString::fromLatin1(id), u"A"_s, ArticleType::Blog));
        };
        // Each site gets an article object and an image of its own, so even the "unchanged" row
        // shows that contents are compared and not addresses. Drafts are set to an empty list to
        // give the "drafts-absent" row something to differ from.
        const auto build = [&](MyVorletModel &site) {
            site.setDrafts(QList<QObject *>());
            site.setArticles(QList<MyArticleModel *>{article("00000000-0000-4000-8000-000000000001")});
            QImage avatar(4, 4, QImage::Format_ARGB32);
            avatar.fill(Qt::blue);
            site.setAvatar(avatar);
        };
        MyVorletModel a(ModelTestSupport::sampleSiteRecord());
        MyVorletModel b(ModelTestSupport::sampleSiteRecord());
        build(a);
        build(b);
        // A site equals itself; checked before b is changed.
        QVERIFY(a.equals(a));
        // "none" matches no branch and leaves b as built. A misspelt change would do the same, and
        // only a row that expects inequality would reveal it.
        if (change == u"metrics"_s)
            b.setMetrics(Metrics{3, 4});
        else if (change == u"ops"_s)
            b.ops().insert(u"x-hero-grid-a.png"_s, QDateTime::currentDateTimeUtc());
        else if (change == u"article-copy"_s)
            b.setArticles(QList<MyArticleModel *>{article("00000000-0000-4000-8000-000000000001")});
        else if (change == u"publishing"_s)
            b.setPublishing(true);
        else if (change == u"rebuilding"_s)
            b.setRebuilding(true);
        else if (change == u"name"_s)
            b.update([](MyVorletRecord &r) { r.name = u"Other"_s; });
        else if (change == u"credential"_s)
            b.update([](MyVorletRecord &r) { r.plausibleAPIKey = u"secret"_s; });
        else if (change == u"avatar"_s)
            b.setAvatar(QImage());
        else if (change == u"cover-art"_s) {
            // No cover art was set on a, so its presence in b is the whole difference.
            QImage art(8, 8, QImage::Format_RGB32);
            art.fill(Qt::red);
            b.setPodcastCoverArt(art);
        } else if (change == u"drafts-absent"_s)
            b.setDrafts(std::nullopt);
        else if (change == u"articles-absent"_s)
            b.setArticles(std::nullopt);
        else if (change == u"article-other"_s)
            b.setArticles(QList<MyArticleModel *>{article("00000000-0000-4000-8000-000000000002")});
        else if (change == u"article-missing"_s)
            b.setArticles(QList<MyArticleModel *>());
        // Asked in both directions, because a comparison that looks only at the fields of one side
        // could answer differently when turned round.
        QCOMPARE(a.equals(b), equal);
        QCOMPARE(b.equals(a), equal);
        // Equal sites must have equal hashes to work as keys. Unequal ones may collide, so nothing
        // is checked for them.
        if (equal)
            QCOMPARE(qHash(a), qHash(b));
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("required-only") << requiredKeys << true;
        QTest::newRow("missing-id") << QByteArray(requiredKeys).replace(R"("id":"5F0C2A8E-3B1D-4C6E-9A7F-0123456789AB",)", "") << false;
        QTest::newRow("missing-templateName") << QByteArray(requiredKeys).replace(R"("templateName":"T",)", "") << false;
        QTest::newRow("id-not-uuid") << QByteArray(requiredKeys).replace("5F0C2A8E-3B1D-4C6E-9A7F-0123456789AB", "site-1") << false;
        // The quotes inside the raw string belong to the value: the number 725760000.5 becomes a
        // JSON text, and dates are accepted as numbers only.
        QTest::newRow("date-as-text") << QByteArray(requiredKeys).replace("725760000.5", R"("2024-01-01T00:00:00Z")") << false;
        QTest::newRow("archived-string") << requiredKeys + R"(,"archived":"yes")" << false;
        // A project ID is a whole number; 12.5 is refused and not rounded.
        QTest::newRow("juicebox-fraction") << requiredKeys + R"(,"juiceboxProjectID":12.5)" << false;
        QTest::newRow("optional-null") << requiredKeys + R"(,"domain":null,"prewarmNewPost":null)" << true;
        QTest::newRow("tags-list-lenient") << requiredKeys + R"(,"tags":["a"])" << true;
        QTest::newRow("aggregation-string-lenient") << requiredKeys + R"(,"aggregation":"a")" << true;
        // Each category needs a list of names. Unlike tags and aggregation, which become nullopt
        // when their shape is wrong, this field makes the whole record fail.
        QTest::newRow("podcast-categories-wrong-shape") << requiredKeys + R"(,"podcastCategories":{"Arts":"Design"})" << false;
        QTest::newRow("unknown-key-ignored") << requiredKeys + R"(,"futureKey":[1,2])" << true;
    }
    void decoding()
    {
        QFETCH(QByteArray, members);
        QFETCH(bool, decodes);
        const Result<MyVorletRecord> site = myVorletRecordFromJson(object(members));
        QCOMPARE(site.has_value(), decodes);
        // The error may be read only after a failure. Missing keys and wrong types both report
        // Parse.
        if (!decodes)
            QCOMPARE(site.error().code, Vorlet::ErrorCode::Parse);
    }

    void missingKeysReplaceInitialValues()
    {
        const MyVorletRecord site = *myVorletRecordFromJson(object(requiredKeys));
        // The sample site carries prewarmNewPost true and podcastLanguage "en", as
        // newSiteEncoding() shows. A decoded record does not fall back to such values: an absent
        // key stays absent, so writing the record again adds no setting that was not in the JSON.
        QCOMPARE(site.prewarmNewPost, std::nullopt);
        QCOMPARE(site.podcastLanguage, std::nullopt);
        QCOMPARE(site.archived, std::nullopt);
        QCOMPARE(site.plausibleAPIServer, std::nullopt);
        QCOMPARE(site.tags, StringMap());
        QCOMPARE(site.aggregation, QStringList());
        const QJsonObject again = toJson(site);
        QCOMPARE(again.size(), 9); // the seven required keys, "tags" and "aggregation"
        QCOMPARE(again.value(u"tags"_s), QJsonValue(QJsonObject()));

        // Here the keys exist but have the wrong shape, which gives nullopt, whereas missing keys
        // gave empty containers above.
        const MyVorletRecord lenient = *myVorletRecordFromJson(object(requiredKeys + R"(,"tags":["a"],"aggregation":"a")"));
        QCOMPARE(lenient.tags, std::nullopt);
        QCOMPARE(lenient.aggregation, std::nullopt);
    }

    void newSiteEncoding()
    {
        const QJsonObject json = toJson(ModelTestSupport::sampleSiteRecord());
        // These flags are written even when false. A missing key would yield an undefined value,
        // which does not equal false, so the comparison also proves that the key is there.
        for (const QString &key : {u"archived"_s, u"plausibleEnabled"_s, u"nodewardEnabled"_s, u"stasheryEnabled"_s,
                                   u"filebaseEnabled"_s, u"customCodeHeadEnabled"_s, u"customCodeBodyStartEnabled"_s,
                                   u"customCodeBodyEndEnabled"_s, u"podcastExplicit"_s, u"juiceboxEnabled"_s,
                                   u"reuseOriginalID"_s, u"saveRoundAvatar"_s, u"doNotIndex"_s})
            QCOMPARE(json.value(key), QJsonValue(false));
        QCOMPARE(json.value(u"prewarmNewPost"_s), QJsonValue(true));
        QCOMPARE(json.value(u"podcastLanguage"_s), QJsonValue(u"en"_s));
        QCOMPARE(json.value(u"podcastCategories"_s), QJsonValue(QJsonObject()));
        QCOMPARE(json.value(u"plausibleAPIServer"_s), QJsonValue(defaultPlausibleAPIServer()));
        // The message names the key, since all three checks fail on the same line.
        for (const QString &key : {u"aggregation"_s, u"lastPublished"_s, u"plausibleAPIKey"_s})
            QVERIFY2(!json.contains(key), qPrintable(key));
    }

    void roundTripKeepsEveryWrittenKey()
    {
        MyVorletRecord site = ModelTestSupport::sampleSiteRecord();
        site.domain = u"alice.eth"_s;
        site.lastPublished = ModelTestSupport::date(725999999.875);
        site.archivedAt = ModelTestSupport::date(1.5);
        site.juiceboxProjectID = -7;
        // This is 2^53 - 1, the end of the range in which a double holds every whole number
        // exactly, so it shows that large IDs are not rounded on the way through JSON.
        site.juiceboxProjectIDGoerli = 9007199254740991LL;
        site.podcastCategories = StringListMap{{u"Arts"_s, {u"Design"_s, u"Books"_s}}};
        site.aggregation = QStringList{u"https://a.example/feed"_s};
        site.customCodeHead = QString(); // empty values are values
        const QByteArray bytes = JSONCoder::encode(toJson(site));
        const Result<MyVorletRecord> back = myVorletRecordFromJson(*JSONCoder::decodeObject(bytes));
        QVERIFY(back);
        QCOMPARE(*back, site);
        // Encoding the decoded record must give the same bytes, which would also show a lost key
        // that the comparison of records overlooks.
        QCOMPARE(JSONCoder::encode(toJson(*back)), bytes);
        // The blank after the colon is the encoder's layout; the search text depends on it.
        QVERIFY(bytes.contains("\"customCodeHead\": \"\""));
    }

    void credentialsLiveInTheKeychainOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"vorlet.json"_s);
        // A record of an earlier version that still carries a token.
        QByteArray legacy = "{" + requiredKeys + R"(,"filebaseAPIToken":"fb-secret-token"})";
        // Replaces the last twelve digits of the ID with the clock, for example 1700000000123 ms
        // becomes 700000000123. Smaller remainders are padded with zeros on the left, so the ID
        // remains a valid UUID. Keychain accounts are built from the ID, so items left by an
        // earlier run are not mistaken for those of this one.
        legacy.replace("0123456789AB", QByteArray::number(QDateTime::currentMSecsSinceEpoch() % 1000000000000LL).rightJustified(12, '0'));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(legacy);
        file.close();

        // Loading still accepts a token found in the file; the save below moves it to the
        // keychain.
        MyVorletRecord site = *loadMyVorletRecord(path);
        QCOMPARE(site.filebaseAPIToken, u"fb-secret-token"_s);
        site.plausibleAPIKey = u"pl-secret-key"_s;
        QVERIFY(saveMyVorletRecordWithCredentials(site, path));

        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        file.close();
        // "secret" occurs in both credential values, so one search covers the token from the file
        // and the key set in memory. The next check shows that the member is left out altogether
        // and not merely emptied.
        QVERIFY(!written.contains("secret"));
        QVERIFY(!written.contains("filebaseAPIToken"));

        Vorlet::KeychainHelper &keychain = Vorlet::KeychainHelper::shared();
        const QString account = credentialAccount(site.id, u"filebaseAPIToken"_s);
        QVERIFY(keychain.exists(account)); // stored before the save returned
        // Loading does not consult the keychain. A caller has to run restoreCredentials() on the
        // loaded record, or the credentials stay nullopt and a later storeCredentials() would
        // delete their items.
        MyVorletRecord reloaded = *loadMyVorletRecord(path);
        QCOMPARE(reloaded.filebaseAPIToken, std::nullopt);
        restoreCredentials(reloaded);
        QCOMPARE(reloaded.filebaseAPIToken, u"fb-secret-token"_s);
        QCOMPARE(reloaded.plausibleAPIKey, u"pl-secret-key"_s);
        QCOMPARE(reloaded.nodewardAPIKey, std::nullopt);

        // An absent credential deletes its item at the next save.
        reloaded.filebaseAPIToken.reset();
        QVERIFY(storeCredentials(reloaded));
        QVERIFY(!keychain.exists(account));
        // Cleans up the second item, which storeCredentials() kept because the record still holds
        // that key. The keychain is not part of the temporary directory and does not vanish with
        // it.
        QVERIFY(keychain.remove(credentialAccount(site.id, u"plausibleAPIKey"_s)));
    }

    // A writer killed at any moment leaves a record that decodes: the old one or the new one.
    void killedWriterLeavesAWholeRecord()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"vorlet.json"_s);
        // A whole record has to exist before the first round, because a child may be killed before
        // it has finished its first save.
        QVERIFY(saveMyVorletRecord(ModelTestSupport::sampleSiteRecord(), path));
        for (int round = 0; round < 8; ++round) {
            QProcess writer;
            // Starts this executable again; main() sees the option and runs writeForever() in
            // place of the tests.
            writer.start(QCoreApplication::applicationFilePath(), {u"--write-forever"_s, path});
            QVERIFY(writer.waitForStarted());
            // The wait grows from 30 ms in round 0 to 149 ms in round 7, so the kills fall at
            // different points of the save.
            QTest::qWait(30 + round * 17);
            writer.kill();
            // Waits for the end of the child, so that nothing is still writing when the record is
            // loaded. It also returns false if the child had already ended by itself, for example
            // after a failed save.
            QVERIFY(writer.waitForFinished());
            const Result<MyVorletRecord> site = loadMyVorletRecord(path);
            // The conditional keeps error() from being read on a result that holds a record.
            QVERIFY2(site, qPrintable(site ? QString() : site.error().detail));
        }
    }
};

// The child of killedWriterLeavesAWholeRecord: saves ever larger records until it is killed.
static int writeForever(const QString &path)
{
    MyVorletRecord site = ModelTestSupport::sampleSiteRecord();
    for (int i = 0;; ++i) {
        // From 1000 characters at i = 0 the text grows to 400000 at i = 399, then starts again at
        // 1000. Long texts take longer to write, which makes a kill in the middle of a save more
        // likely.
        site.about = QString(u"x"_s).repeated(1000 + (i % 400) * 1000);
        if (!saveMyVorletRecord(site, path))
            return 1;
    }
}

// Written out because the child role has to be recognised before the test runner sees the
// arguments. The application object comes first: the kill test asks it for the path of the
// executable. In the child role initTestCase() does not run.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Exactly three arguments, the program, the option and the path, select the child role;
    // everything else goes to the test runner.
    if (argc == 3 && qstrcmp(argv[1], "--write-forever") == 0)
        return writeForever(QString::fromLocal8Bit(argv[2]));
    TestMyVorletRecord test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_myvorletrecord.moc"
