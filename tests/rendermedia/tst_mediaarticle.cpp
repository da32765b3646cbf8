/*
 * Checks the copy of an article's media fields that mediaArticleOf() takes from the models, once
 * for an article that belongs to a site and once for one that does not. Records are filled first,
 * models are built from them, and each field of the snapshot is then compared with its record or
 * with the model's own answer.
 */
#include <model/modeltestsupport.h>

#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <render/media/mediaarticle.h>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;

class tst_MediaArticle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    // The snapshot the media steps run on carries the article's media fields and its site's
    // folder and template, so nothing in the steps needs the models themselves.
    void snapshotOfAnOwnArticle()
    {
        MyVorletRecord siteRecord = ModelTestSupport::sampleSiteRecord();
        siteRecord.templateName = u"Tindrel"_s;
        MyVorletModel site(siteRecord);
        MyArticleRecord record = ModelTestSupport::sampleArticleRecord(
            u"2c3d4e5f-6071-4283-94a5-c6d7e8f90a1b"_s, u"Notes"_s, ArticleType::Blog);
        record.article.attachments = QStringList{u"talk.mp3"_s, u"a.png"_s};
        record.article.audioFilename = u"talk.mp3"_s;
        record.own.heroImage = u"a.png"_s;
        record.own.heroImageWidth = 640;
        record.own.summary = u"Short"_s;
        record.own.cids = StringMap{{u"a.png"_s, u"QmA"_s}};
        auto *article = new MyArticleModel(record);
        // Has to come before the snapshot: the folder and the template name are reached through
        // the article's site, and without one both come out empty, as the next test shows.
        site.setArticles(QList<MyArticleModel *>{article});

        const Render::MediaArticle media = Render::mediaArticleOf(*article);
        QCOMPARE(media.id, record.article.id);
        // The record was given the identifier in lower case; the text form is upper case, and the
        // folder name below relies on the same spelling.
        QCOMPARE(media.idText(), u"2C3D4E5F-6071-4283-94A5-C6D7E8F90A1B"_s);
        QCOMPARE(media.title, u"Notes"_s);
        QCOMPARE(media.attachments, record.article.attachments);
        QCOMPARE(media.audioFilename, record.article.audioFilename);
        QCOMPARE(media.heroImage, std::optional<QString>(u"a.png"_s));
        QCOMPARE(media.heroImageWidth, std::optional<qint64>(640));
        QCOMPARE(media.summary, std::optional<QString>(u"Short"_s));
        QCOMPARE(media.cids, record.own.cids);
        QCOMPARE(media.publicFolder, article->publicBasePath());
        QVERIFY(media.usesTindrelTemplate());
        // The site's identifier comes first and the article's second, both in upper case, which
        // matters on a file system that tells case apart.
        QVERIFY(media.publicFolder.endsWith(
            u"/5F0C2A8E-3B1D-4C6E-9A7F-0123456789AB/2C3D4E5F-6071-4283-94A5-C6D7E8F90A1B"_s));
        QCOMPARE(media.browserURL, std::optional<QString>(article->browserURL()->toString(QUrl::FullyEncoded)));
    }

    // A missing site is not an error here: the snapshot is still made, with empty strings for the
    // values a site would supply.
    void articleWithoutSiteHasNoFolder()
    {
        MyArticleModel article(ModelTestSupport::sampleArticleRecord(
            u"2c3d4e5f-6071-4283-94a5-c6d7e8f90a1b"_s, u"Notes"_s, ArticleType::Blog));
        const Render::MediaArticle media = Render::mediaArticleOf(article);
        QVERIFY(media.publicFolder.isEmpty());
        QVERIFY(media.templateName.isEmpty());
    }
};

QTEST_MAIN(tst_MediaArticle)
#include "tst_mediaarticle.moc"
