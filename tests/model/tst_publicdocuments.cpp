/*
 * Checks the JSON that a site makes public: the site document with its articles, the document of a
 * single article, and the metadata of a token. A sample site with a post, a page and a plain post
 * is turned into its public form, compared with golden files and decoded again. Further tests feed
 * hand-written JSON to the decoders to fix what is required, tolerated or refused. The preferred
 * gateway is stored before the first test, so links do not depend on a setting left by someone
 * else.
 */
#include "modeltestsupport.h"

#include <model/ipfsgateway.h>
#include <model/nftmetadata.h>
#include <model/publicvorletmodel.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;
using Vorlet::Result;

// Compares with a golden file; VORLET_UPDATE_GOLDEN=1 writes the file instead.
static void compareWithGolden(const QByteArray &actual, const QString &name)
{
    const QString path = QStringLiteral(VORLET_TEST_DATA) + u'/' + name;
    // In update mode the comparison below still runs, against what was just written. The inner
    // block matters: leaving it destroys the QFile, which flushes and closes it before the same
    // path is opened for reading.
    if (qEnvironmentVariableIsSet("VORLET_UPDATE_GOLDEN")) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(actual);
    }
    QFile file(path);
    // The test macros return from this helper only. The failure is recorded, but the calling test
    // runs on.
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    // Compared as text, so that a failure shows readable strings.
    QCOMPARE(QString::fromUtf8(actual), QString::fromUtf8(file.readAll()));
}

static Result<PublicArticleModel> decodeArticle(const QByteArray &json)
{
    return publicArticleFromJson(QJsonDocument::fromJson(json).object());
}

class TestPublicDocuments final : public QObject
{
    Q_OBJECT

    // A small site: a blog post with slug, tags, hero image and audio; a page; a plain post.
    static void fillSampleSite(MyVorletModel &site)
    {
        auto *post = new MyArticleModel(ModelTestSupport::sampleArticleRecord(
            u"0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9"_s, u"Spring walk"_s, ArticleType::Blog));
        auto *page = new MyArticleModel(ModelTestSupport::sampleArticleRecord(
            u"1b2c3d4e-5f60-4172-8394-b5c6d7e8f90a"_s, u"About"_s, ArticleType::Page));
        auto *plain = new MyArticleModel(ModelTestSupport::sampleArticleRecord(
            u"2c3d4e5f-6071-4283-94a5-c6d7e8f90a1b"_s, u"Notes"_s, ArticleType::Blog));
        // The articles join the site before their paths are asked for, because an article's public
        // folder lies inside that of its site.
        site.setArticles(QList<MyArticleModel *>{post, page, plain});
        post->updateArticle([](ArticleFields &a) {
            a.audioFilename = u"walk.mp3"_s;
            a.attachments = QStringList{u"walk.mp3"_s, u"map.png"_s};
        });
        post->update([](MyArticleFields &m) {
            m.slug = u"spring-walk"_s;
            m.summary = u"Out by the river."_s;
            m.heroImage = u"map.png"_s;
            m.heroImageWidth = 800;
            m.heroImageHeight = 600;
            m.contentRendered = u"<h1>Spring walk</h1>"_s;
            m.cids = StringMap{{u"map.png"_s, u"QmMap"_s}};
            m.tags = StringMap{{u"travel"_s, u"Travel"_s}};
            m.pinned = ModelTestSupport::date(725950000);
        });
        // QFile creates no folders, so the article's public folder has to exist before the audio
        // is opened.
        QDir().mkpath(post->publicBasePath());
        QFile audio(post->publicBasePath() + u"/walk.mp3"_s);
        QVERIFY(audio.open(QIODevice::WriteOnly));
        // A stand-alone file of fixed size, so that nothing read from it varies between runs. It
        // is flushed and closed when this function returns, before a caller builds the public
        // form.
        audio.write(QByteArray(1234, 'a'));
    }

private Q_SLOTS:
    void initTestCase()
    {
        ModelTestSupport::setUpTestCase();
        // Stored for the whole run, because article and site links are built from the preferred
        // gateway.
        QSettings().setValue(QString::fromLatin1(IPFSGateways::preferredGatewayKey), u"limo"_s);
    }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void goldenFiles()
    {
        MyVorletRecord record = ModelTestSupport::sampleSiteRecord();
        record.domain = u"alice.eth"_s;
        record.twitterUsername = u"alice"_s;
        // A credential with a striking value, so that a plain search in the encoded document can
        // prove its absence.
        record.plausibleAPIKey = u"must-not-appear"_s;
        MyVorletModel site(record);
        fillSampleSite(site);
        const PublicVorletModel document = site.publicVorlet();
        QCOMPARE(document.articles.size(), 2); // the page is not listed
        // One article with an audio filename is enough for the site as a whole to report audio.
        QVERIFY(document.hasAudio());
        const QByteArray siteJson = JSONCoder::encode(toJson(document));
        QVERIFY(!siteJson.contains("must-not-appear"));
        compareWithGolden(siteJson, u"public-vorlet.json"_s);
        // The callback answers 61 whatever it is asked. walk.mp3 is only a row of letters, and no
        // real media could be measured here.
        compareWithGolden(JSONCoder::encode(toJson(site.articles()->first()->publicArticle(
                              [](const QString &) { return std::optional<qint64>(61); }))),
                          u"public-article.json"_s);

        // And back: the document decodes to what was written.
        const Result<PublicVorletModel> back = publicVorletFromJson(*JSONCoder::decodeObject(siteJson));
        // Checked before the result is dereferenced in the comparison.
        QVERIFY(back);
        QCOMPARE(*back, document);
    }

    void publicFormOfAPlainArticle()
    {
        MyVorletModel site(ModelTestSupport::sampleSiteRecord());
        auto *article = new MyArticleModel(ModelTestSupport::sampleArticleRecord(
            u"2c3d4e5f-6071-4283-94a5-c6d7e8f90a1b"_s, u"Notes"_s, ArticleType::Blog));
        site.setArticles(QList<MyArticleModel *>{article});
        const PublicArticleModel p = article->publicArticle();
        // A public article made from a record states false for both flags, while duration and
        // length stay nullopt. Slug and external link are empty texts, which is not the same as
        // nullopt in these comparisons.
        QCOMPARE(p.hasAudio, false);
        QCOMPARE(p.hasVideo, false);
        QCOMPARE(p.audioDuration, std::nullopt);
        QCOMPARE(p.audioByteLength, std::nullopt);
        QCOMPARE(p.slug, QString());
        QCOMPARE(p.externalLink, QString());
        // Without a slug the link is made from the ID, in capitals although the ID was given in
        // small letters.
        QCOMPARE(p.link, u"/2C3D4E5F-6071-4283-94A5-C6D7E8F90A1B/"_s);
    }

    void defaultsBelongToConstructionOnly()
    {
        PublicArticleModel built;
        built.id = QUuid::fromString(u"2c3d4e5f-6071-4283-94a5-c6d7e8f90a1b"_s);
        built.link = u"https://a.example/p"_s;
        built.created = ModelTestSupport::date(0);
        const QJsonObject json = toJson(built);
        // Only id, link and created were set; the other seven keys come from the defaults of a
        // newly built object. keys() returns them in sorted order, hence the order of this list.
        QCOMPARE(json.keys(), (QStringList{u"articleType"_s, u"cids"_s, u"content"_s, u"created"_s, u"externalLink"_s,
                                           u"id"_s, u"link"_s, u"slug"_s, u"tags"_s, u"title"_s}));
        const PublicArticleModel minimal = *decodeArticle(
            R"({"id":"2C3D4E5F-6071-4283-94A5-C6D7E8F90A1B","link":"l","title":"t","content":"c","created":0})");
        // The same fields stay nullopt when the JSON lacks them, so a reader can tell "not stated"
        // from "empty".
        QCOMPARE(minimal.articleType, std::nullopt);
        QCOMPARE(minimal.cids, std::nullopt);
        QCOMPARE(minimal.slug, std::nullopt);
    }

    void articleDecoding_data()
    {
        // Each row gives one member without a comma; the fixed text in articleDecoding() already
        // ends with one.
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("duration-fraction") << R"("audioDuration":12.5)"_ba << false;
        QTest::newRow("has-video-false") << R"("hasVideo":false)"_ba << true;
        QTest::newRow("page") << R"("articleType":1)"_ba << true;
        QTest::newRow("article-type-2") << R"("articleType":2)"_ba << false;
        QTest::newRow("cids-null") << R"("cids":null)"_ba << true;
        // The public decoder refuses a pinned date given as text, whereas the decoder of the
        // private record forgives it.
        QTest::newRow("pinned-text") << R"("pinned":"2024-01-01")"_ba << false;
    }
    void articleDecoding()
    {
        QFETCH(QByteArray, extra);
        QFETCH(bool, decodes);
        const Result<PublicArticleModel> article = decodeArticle(
            R"({"id":"2C3D4E5F-6071-4283-94A5-C6D7E8F90A1B","link":"l","title":"t","content":"c","created":0,)" + extra + "}");
        QCOMPARE(article.has_value(), decodes);
        // The _ba literal turns this into a comparison of contents; two plain C strings would be
        // compared by address.
        if (QTest::currentDataTag() == "has-video-false"_ba)
            QCOMPARE(article->hasVideo, false);
    }

    void siteDocumentDecoding_data()
    {
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<bool>("decodes");
        const QByteArray base = R"("id":"5F0C2A8E-3B1D-4C6E-9A7F-0123456789AB","name":"n","about":"a","ipns":"k","created":1,"updated":2)";
        const QByteArray entry = R"({"id":"2C3D4E5F-6071-4283-94A5-C6D7E8F90A1B","link":"l","title":"t","content":"c","created":0})";
        QTest::newRow("no-articles") << base + R"(,"articles":[])" << true;
        // The list may be empty, but the key itself is required, as the next row shows.
        QTest::newRow("missing-articles") << base << false;
        QTest::newRow("extra-key") << base + R"(,"articles":[],"theme":"x")" << true;
        QTest::newRow("juicebox-string") << base + R"(,"articles":[],"juiceboxProjectID":"7")" << false;
        QTest::newRow("created-iso-text") << QByteArray(base).replace(R"("created":1)", R"("created":"2024-01-01T00:00:00Z")")
                                                 + R"(,"articles":[])" << false;
        // The second entry has no id. One bad entry makes the whole document fail; it is not
        // skipped.
        QTest::newRow("one-bad-entry") << base + R"(,"articles":[)" + entry + R"(,{"link":"l","title":"t","content":"c","created":0}])" << false;
        QTest::newRow("entry-not-object") << base + R"(,"articles":[7])" << false;
        QTest::newRow("empty-audio-name") << base + R"(,"articles":[{"id":"2C3D4E5F-6071-4283-94A5-C6D7E8F90A1B","link":"l","title":"t","content":"c","created":0,"audioFilename":""}])" << true;
    }
    void siteDocumentDecoding()
    {
        QFETCH(QByteArray, members);
        QFETCH(bool, decodes);
        const Result<PublicVorletModel> site = publicVorletFromJson(QJsonDocument::fromJson("{" + members + "}").object());
        QCOMPARE(site.has_value(), decodes);
        // hasAudio() asks whether a filename is present, not whether it has any characters, so the
        // row with the empty name is the one that reports audio.
        if (site)
            QCOMPARE(site->hasAudio(), QTest::currentDataTag() == "empty-audio-name"_ba);
    }

    void nftMetadata()
    {
        const QList<NFTAttribute> traits = nftAttributes(u"Hi"_s, QString(), ModelTestSupport::date(0.75));
        QCOMPARE(traits.size(), 3); // no content digest for empty content
        QCOMPARE(traits.at(1).value, u"3639efcd08abb273b1619e82e78c29a7df02c1051b1820e99fc395dcaa3326b8"_s);
        // Zero on this date scale is the start of 2001 in UTC, which is 978307200 in Unix seconds.
        // The fraction 0.75 is cut off, not rounded up.
        QCOMPARE(traits.at(2), (NFTAttribute{u"created_at"_s, u"978307200"_s}));
        NFTMetadata metadata{u"Hi"_s, u"d"_s, u"https://g.example/ipfs/Qm"_s, QString(), u"image/png"_s,
                             std::nullopt, nftAttributes(u"Hi"_s, u"c"_s, ModelTestSupport::date(0))};
        const QJsonObject json = toJson(metadata);
        // With content present its digest takes index 2, the place that created_at had above. An
        // attribute is therefore identified by its trait_type and not by its position.
        QCOMPARE(json.value(u"attributes"_s).toArray().at(2).toObject().value(u"trait_type"_s), u"content_sha256"_s);
        // An unset optional is left out and does not appear as null.
        QVERIFY(!json.contains(u"animation_url"_s));
        QCOMPARE(*nftMetadataFromJson(json), metadata);
        QVERIFY(!nftMetadataFromJson(QJsonObject{{u"name"_s, u"x"_s}}));
    }

    void emptyAndAbsentOptionals()
    {
        MyVorletRecord record = ModelTestSupport::sampleSiteRecord();
        record.tags = StringMap();
        QJsonObject json = toJson(MyVorletModel(record).publicVorlet());
        // An empty tag map is written as {}, while a reset one further down leaves the key out.
        QCOMPARE(json.value(u"tags"_s), QJsonValue(QJsonObject()));
        // Articles were never set on this site, yet the key is written as an empty list, because
        // the decoder refuses a site document without it.
        QCOMPARE(json.value(u"articles"_s), QJsonValue(QJsonArray()));
        record.tags.reset();
        json = toJson(MyVorletModel(record).publicVorlet());
        QVERIFY(!json.contains(u"tags"_s));
    }
};

QTEST_GUILESS_MAIN(TestPublicDocuments)
#include "tst_publicdocuments.moc"
