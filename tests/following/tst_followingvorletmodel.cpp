/*
 * Checks a followed site's record and the model built on it, without a node or network. The record
 * is taken through JSON and back, and single keys are altered to see which ones decoding insists
 * on. The model is then tested for equality, initials, subtitle and saving. Each test starts from
 * sampleSite() and changes only what it is about; saving() alone needs the sandbox, because it
 * alone writes to disk.
 */
#include "followingsandbox.h"

#include <following/followingarticlemodel.h>
#include <following/followingvorletmodel.h>
#include <model/jsoncoder.h>

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Following;

class TestFollowingVorletModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void recordRoundTrip()
    {
        FollowingVorletRecord record = sampleSite();
        record.walletAddress = u"0x52908400098527886E0F7030069857D2E4169EE7"_s;
        record.walletAddressResolvedAt = record.updated;
        record.juiceboxEnabled = true;
        record.juiceboxProjectID = 7;
        record.twitterUsername = u"ada"_s;
        // Goes through encoded text rather than comparing JSON objects, so the text form is tested
        // as well.
        const QByteArray bytes = Model::JSONCoder::encode(toJson(record));
        const Result<QJsonObject> json = Model::JSONCoder::decodeObject(bytes);
        QVERIFY(json);
        const Result<FollowingVorletRecord> back = followingVorletRecordFromJson(*json);
        QVERIFY(back);
        QCOMPARE(*back, record);
        // A false value that is present is written out, unlike an absent one. The search includes
        // the space after the colon, so it also depends on the encoder's layout.
        QVERIFY(bytes.contains("\"archived\": false"));
        QVERIFY(!bytes.contains("githubUsername")); // absent optionals are left out
    }

    void decoding_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: remove the key
        QTest::addColumn<bool>("loads");
        QTest::newRow("kind-3-is-dns") << u"vorletType"_s << QJsonValue(3) << true;
        // The kind has to be a known number: 3 is read as Dns, while 5 and the text "1" make the
        // whole record fail instead of falling back to a default.
        QTest::newRow("kind-5-fails") << u"vorletType"_s << QJsonValue(5) << false;
        QTest::newRow("kind-as-text-fails") << u"vorletType"_s << QJsonValue(u"1"_s) << false;
        // The one key removed here that a record can do without; a missing name or lastRetrieved
        // fails.
        QTest::newRow("no-archived-loads") << u"archived"_s << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("no-name-fails") << u"name"_s << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("no-lastRetrieved-fails") << u"lastRetrieved"_s << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("date-as-text-fails") << u"created"_s << QJsonValue(u"2023-01-01"_s) << false;
        QTest::newRow("lower-case-id-loads") << u"id"_s << QJsonValue(u"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"_s)
                                             << true;
        QTest::newRow("unknown-key-ignored") << u"color"_s << QJsonValue(u"red"_s) << true;
    }
    void decoding()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, loads);
        // Starts from a record that loads, so a failure can only come from the one key changed
        // below.
        QJsonObject json = toJson(sampleSite());
        if (value.isUndefined())
            json.remove(key);
        else
            json.insert(key, value);
        const Result<FollowingVorletRecord> record = followingVorletRecordFromJson(json);
        QCOMPARE(bool(record), loads);
        // A missing key stays absent rather than turning into false, so loading and saving a file
        // does not add it.
        if (record && key == u"archived"_s) {
            QVERIFY(!record->archived);
            QVERIFY(!toJson(*record).contains(u"archived"_s)); // written back without the key
        }
        // Of the rows that change the kind only the one with 3 loads, so Dns is the only value to
        // expect here.
        if (record && key == u"vorletType"_s)
            QCOMPARE(record->vorletType, VorletType::Dns);
    }

    void equality()
    {
        const FollowingVorletRecord record = sampleSite();
        FollowingVorletModel a(record);
        FollowingVorletRecord renamed = record;
        renamed.name = u"Other"_s;
        FollowingVorletModel b(renamed);
        // A second model of the same record: equality goes by content, not by object.
        FollowingVorletModel c(record);
        QVERIFY(a.equals(a));
        QVERIFY(!a.equals(b));
        QVERIFY(a.equals(c));
        c.setUpdating(true); // in-memory fields count too
        QVERIFY(!a.equals(c));
        // Set back so that the article list is the only difference left for the next check.
        c.setUpdating(false);
        c.setArticles(QList<FollowingArticleModel *>{});
        QVERIFY(!a.equals(c)); // absent list against an empty one
        // Now both lists are empty, which makes the models equal again before the avatars are set.
        a.setArticles(QList<FollowingArticleModel *>{});
        QVERIFY(a.equals(c));
        a.setAvatar(std::make_shared<const QImage>(2, 2, QImage::Format_ARGB32));
        c.setAvatar(std::make_shared<const QImage>(2, 2, QImage::Format_ARGB32));
        QVERIFY(!a.equals(c)); // avatars compare as image objects
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("two-words") << u"ada lovelace"_s << u"AL"_s;
        // At most two initials are taken: the third word adds nothing.
        QTest::newRow("three-words") << u"notes on engines"_s << u"NO"_s;
        // Leading and repeated spaces make no empty words, so the first two words are "hello" and
        // "big".
        QTest::newRow("leading-and-double-spaces") << u"  hello  big world"_s << u"HB"_s;
        QTest::newRow("one-word-accented") << u"élan"_s << u"É"_s;
        QTest::newRow("tab-splits") << u"a\tb"_s << u"AB"_s;
        QTest::newRow("no-break-space-splits") << u"a\u00A0b"_s << u"AB"_s;
        // Unlike a tab or a no-break space, a line break is part of the word, so "a\nb" is one
        // word and gives one initial.
        QTest::newRow("line-break-does-not-split") << u"a\nb"_s << u"A"_s;
        // The letter and its combining accent are two code units but count as one character;
        // cutting after the first unit would lose the accent.
        QTest::newRow("combining-mark-kept") << u"e\u0301cole x"_s << u"E\u0301X"_s;
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("blank") << u"   "_s << QString();
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        FollowingVorletRecord record = sampleSite(name);
        QCOMPARE(FollowingVorletModel(record).nameInitials(), initials);
    }

    void subtitle()
    {
        FollowingVorletModel site(sampleSite());
        // A site whose list was never set reads the same as one with an empty list, although
        // equals() tells them apart.
        QCOMPARE(site.navigationSubtitle(), u"0 articles"_s);
        site.setArticles(QList<FollowingArticleModel *>{});
        QCOMPARE(site.navigationSubtitle(), u"0 articles"_s);
        QList<FollowingArticleModel *> articles;
        for (int i = 0; i < 12; ++i) {
            FollowingArticleRecord record = sampleArticle(u"/%1/"_s.arg(i), QDateTime::currentDateTimeUtc());
            // Articles 0, 1 and 2 stay without a read date, which gives the 3 unread of 12
            // expected below.
            if (i >= 3)
                record.read = QDateTime::currentDateTimeUtc();
            articles.append(new FollowingArticleModel(record));
        }
        site.setArticles(articles);
        QCOMPARE(site.navigationSubtitle(), u"3 unread \u00B7 12 total"_s);
    }

    void saving()
    {
        FollowingSandbox sandbox;
        const FollowingVorletRecord record = sampleSite();
        FollowingVorletModel site(record);
        QVERIFY(site.basePath().startsWith(sandbox.root() + u"/Following/"_s));
        QVERIFY(site.basePath().endsWith(Model::JSONCoder::encodeUuid(record.id)));
        // No folder yet: saving fails and makes none.
        const Result<> missing = site.save();
        QVERIFY(!missing);
        QCOMPARE(missing.error().kind, VorletError::PersistenceError);
        QVERIFY(!QFileInfo::exists(site.basePath()));
        // Making the folder is up to the caller; once it exists, the same save succeeds.
        QVERIFY(QDir().mkpath(site.basePath()));
        QVERIFY(site.save());
        const Result<QJsonObject> json = Model::JSONCoder::readObjectFile(site.recordPath());
        QVERIFY(json);
        // Compares with the record the model was made from, so nothing may be lost or altered on
        // the way to disk.
        QCOMPARE(followingVorletRecordFromJson(*json).value(), record);
    }
};

// No display is needed, even though equality() makes images: QImage works without a GUI
// application.
QTEST_GUILESS_MAIN(TestFollowingVorletModel)
#include "tst_followingvorletmodel.moc"
