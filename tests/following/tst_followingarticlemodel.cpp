/*
 * Checks how a followed article gets its link, summary, id and marks, both when it is converted
 * from a published article and when it is loaded from its JSON file. The link and summary rules
 * are tested on their own with tables first, then conversion and loading are checked to apply
 * them. Loading may write a repaired record back, so those tests also read the file again. The
 * last test covers the notification sent when the read mark changes.
 */
#include "followingsandbox.h"

#include <following/followingarticlemodel.h>
#include <following/followingvorletmodel.h>
#include <model/jsoncoder.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Following;

static const QString cidV0 = u"QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG"_s; // 46 characters

// Models here are built straight from sample records. A FollowingSandbox is set up just in the
// tests that touch the disk.
class TestFollowingArticleModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    // Repair works in two steps: an old local gateway in front is dropped, then a leading /ipfs/
    // plus CID. The first row needs both: first /ipfs/<cid>/post/ is left, then /post/.
    void repairLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("repaired");
        QTest::newRow("old-gateway-and-cid") << u"http://127.0.0.1:18123/ipfs/"_s + cidV0 + u"/post/"_s << u"/post/"_s;
        QTest::newRow("old-gateway-only") << u"http://127.0.0.1:18100/about/"_s << u"/about/"_s;
        // Ports 18100 and 18123 count as the old gateway, 18200 does not. Since the address stays
        // in front, the CID behind it is not at the start of the link and stays as well.
        QTest::newRow("port-18200-stays") << u"http://127.0.0.1:18200/ipfs/"_s + cidV0 + u"/post/"_s
                                          << u"http://127.0.0.1:18200/ipfs/"_s + cidV0 + u"/post/"_s;
        QTest::newRow("https-stays") << u"https://127.0.0.1:18123/ipfs/"_s + cidV0 + u"/x"_s
                                     << u"https://127.0.0.1:18123/ipfs/"_s + cidV0 + u"/x"_s;
        QTest::newRow("cid-path-alone") << u"/ipfs/"_s + cidV0 + u"/x/"_s << u"/x/"_s;
        // "/ipfs/" has 6 characters and the CID 46, together 52. A link of just that length has no
        // path after the CID and is left alone; with one more character, 53, the first 52 are cut
        // and "/" remains.
        QTest::newRow("cid-path-52-stays") << u"/ipfs/"_s + cidV0 << u"/ipfs/"_s + cidV0;
        QTest::newRow("cid-path-53") << u"/ipfs/"_s + cidV0 + u"/"_s << u"/"_s;
        QTest::newRow("plain-link") << u"/2023/hello/"_s << u"/2023/hello/"_s;
        // The gateway is matched with its case, so a scheme in capitals is not recognised.
        QTest::newRow("no-case-folding") << u"HTTP://127.0.0.1:18123/x"_s << u"HTTP://127.0.0.1:18123/x"_s;
    }
    void repairLink()
    {
        QFETCH(QString, link);
        QFETCH(QString, repaired);
        QCOMPARE(FollowingArticleModel::repairLink(link), repaired);
    }

    // The text is taken out of the HTML, runs of white space become one space, and the result is
    // cut after 280 characters with three dots added.
    void summary_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("summary");
        QTest::newRow("whitespace-normalised") << u"<p>Hello\n\n  <b>big</b>\tworld</p><p>Next</p>"_s
                                               << u"Hello big world Next"_s;
        QTest::newRow("entities") << u"Fish &amp; chips&nbsp;&hellip;"_s << u"Fish & chips \u2026"_s;
        QTest::newRow("script-gives-no-text") << u"<script>alert(1)</script>Text"_s << u"Text"_s;
        QTest::newRow("280-is-whole") << QString(280, u'a') << QString(280, u'a');
        // One character over the limit: 280 are kept and "..." makes 283, the longest summary this
        // rule can give. The loading test relies on that number.
        QTest::newRow("281-is-cut") << QString(281, u'a') << QString(280, u'a') + u"..."_s;
        // In decomposed form each é is a letter plus a combining accent, two QChars. The 281
        // characters are 562 QChars, and the cut keeps 560 of them, so the limit counts whole
        // characters and does not split a letter from its accent.
        QTest::newRow("cut-by-characters") << QString(281, u'\u00E9').normalized(QString::NormalizationForm_D)
                                           << QString(280, u'\u00E9').normalized(QString::NormalizationForm_D)
                                                  + u"..."_s;
        QTest::newRow("empty-html") << QString() << QString();
    }
    void summary()
    {
        QFETCH(QString, html);
        QFETCH(QString, summary);
        // The expected text is wrapped even for the empty row: empty HTML gives an empty summary
        // that is present, unlike makeSummary, which gives none for empty content.
        QCOMPARE(FollowingArticleModel::extractSummary(html), std::optional<QString>(summary));
    }

    // The type decides how content is read. For Vorlet and Ens it is Markdown and is rendered
    // first, so "**bold**" becomes "bold"; for Dns it is taken as HTML, and the "#" is plain text
    // that stays.
    void makeSummary_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<VorletType>("type");
        QTest::addColumn<std::optional<QString>>("summary");
        QTest::newRow("markdown-on-ipfs") << u"# Title\n\nSome *text*"_s << VorletType::Vorlet
                                          << std::optional<QString>(u"Title Some text"_s);
        QTest::newRow("markdown-ens") << u"**bold**"_s << VorletType::Ens << std::optional<QString>(u"bold"_s);
        QTest::newRow("html-feed-not-markdown") << u"# not a heading"_s << VorletType::Dns
                                                << std::optional<QString>(u"# not a heading"_s);
        QTest::newRow("empty-content") << QString() << VorletType::Vorlet << std::optional<QString>();
        QTest::newRow("empty-content-feed") << QString() << VorletType::Dns << std::optional<QString>();
    }
    void makeSummary()
    {
        QFETCH(QString, content);
        QFETCH(VorletType, type);
        QFETCH(std::optional<QString>, summary);
        QCOMPARE(FollowingArticleModel::makeSummary(content, type), summary);
    }

    void conversion()
    {
        // Declared ahead of the articles because they point back to it; locals are destroyed in
        // reverse order, so the site outlives them.
        FollowingVorletModel site(sampleSite());
        Model::PublicArticleModel published;
        published.id = QUuid::createUuid();
        published.link = u"/ipfs/"_s + cidV0 + u"/post/"_s;
        published.title = u"Post"_s;
        published.content = u"Some *Markdown*"_s;
        published.created = QDateTime::currentDateTimeUtc();
        published.attachments = QStringList{u"a.png"_s};
        const auto first = FollowingArticleModel::fromPublicArticle(published, &site);
        const auto second = FollowingArticleModel::fromPublicArticle(published, &site);
        // Converting the same published article twice gives two new ids. The repaired link is what
        // stays equal, so that, not the id, tells that two records are the same article.
        QVERIFY(first->id() != published.id);
        QVERIFY(first->id() != second->id());
        QCOMPARE(first->link(), u"/post/"_s);
        QCOMPARE(first->link(), second->link());
        QCOMPARE(first->summary(), std::optional<QString>(u"Some Markdown"_s));
        QCOMPARE(first->article().attachments, published.attachments);
        QCOMPARE(first->article().starType, Model::ArticleStarType::Star);
        QVERIFY(!first->read());
        QCOMPARE(first->vorlet(), &site);
    }

    // A summary cut by the current rule has at most 280 + 3 = 283 characters. One of 284 must come
    // from another rule and is made again from the content, as is a missing one.
    void loading_data()
    {
        QTest::addColumn<int>("summaryLength"); // -1: no summary
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("283-stays") << 283 << false;
        QTest::newRow("284-remade") << 284 << true;
        QTest::newRow("missing-remade") << -1 << true;
    }
    void loading()
    {
        QFETCH(int, summaryLength);
        QFETCH(bool, rewritten);
        FollowingSandbox sandbox;
        FollowingVorletModel site(sampleSite());
        QVERIFY(QDir().mkpath(site.articlesPath()));
        FollowingArticleRecord record = sampleArticle(u"/a/"_s, QDateTime::currentDateTimeUtc(), u"Short"_s);
        record.summary = summaryLength < 0 ? std::nullopt : std::optional<QString>(QString(summaryLength, u'x'));
        QJsonObject json = toJson(record);
        // Without this key the model has to fall back to Star. It also works as a marker: the key
        // is back on disk only if loading wrote the record again, so its absence in the 283 row
        // shows the file was not touched.
        json.remove(u"starType"_s);
        // The file must be named after the record's id, or load refuses it, as loadRefusals shows.
        const QString path = site.articlesPath() + u'/' + Model::JSONCoder::encodeUuid(record.article.id) + u".json"_s;
        QVERIFY(Model::JSONCoder::writeObjectFile(path, json));
        const auto loaded = FollowingArticleModel::load(path, &site);
        QVERIFY(loaded);
        QCOMPARE((*loaded)->article().starType, Model::ArticleStarType::Star);
        QCOMPARE((*loaded)->summary().value_or(QString()),
                 rewritten ? u"Short"_s : QString(summaryLength, u'x'));
        const Result<QJsonObject> onDisk = Model::JSONCoder::readObjectFile(path);
        // In the rewritten rows memory and disk must agree on "Short"; in the other row both keep
        // the 283 characters.
        QCOMPARE(onDisk->value(u"summary"_s).toString(), (*loaded)->summary().value_or(QString()));
        QCOMPARE(onDisk->contains(u"starType"_s), rewritten);
    }

    // The record itself is good in both rows, so the refusal rests on the file name: one that is
    // no UUID, and a valid UUID that differs from the id inside.
    void loadRefusals_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("sameId");
        QTest::newRow("name-not-uuid") << u"notes.json"_s << true;
        QTest::newRow("other-id") << QString() << false;
    }
    void loadRefusals()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, sameId);
        FollowingSandbox sandbox;
        FollowingVorletModel site(sampleSite());
        QVERIFY(QDir().mkpath(site.articlesPath()));
        const FollowingArticleRecord record = sampleArticle(u"/a/"_s, QDateTime::currentDateTimeUtc());
        // An empty fileName asks for a generated name, made from the record's own id or, when
        // sameId is false, from a fresh one.
        const QString name = !fileName.isEmpty() ? fileName
                             : Model::JSONCoder::encodeUuid(sameId ? record.article.id : QUuid::createUuid()) + u".json"_s;
        const QString path = site.articlesPath() + u'/' + name;
        QVERIFY(Model::JSONCoder::writeObjectFile(path, toJson(record)));
        const auto loaded = FollowingArticleModel::load(path, &site);
        QVERIFY(!loaded);
        QCOMPARE(loaded.error().kind, VorletError::PersistenceError);
    }

    // A notification is left out just when the article is read before and after. The spy counts
    // add up over the steps: 1, still 1, 2, then 3, since clearing the mark of an unread article
    // posts again.
    void readSignal()
    {
        FollowingArticleModel article(sampleArticle(u"/a/"_s, QDateTime::currentDateTimeUtc()));
        // The center is shared by the whole process, so the spy must be in place before the first
        // setRead, and the second argument is checked to be this very article.
        QSignalSpy posted(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        article.setRead(now); // unread to read
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.at(0).at(0).toString(), Model::NotificationName::followingArticleReadChanged);
        QCOMPARE(posted.at(0).at(1).value<QObject *>(), &article);
        article.setRead(now.addSecs(5)); // read to read: nothing
        QCOMPARE(posted.size(), 1);
        article.setRead(std::nullopt); // read to unread
        QCOMPARE(posted.size(), 2);
        article.setRead(std::nullopt); // unread to unread
        QCOMPARE(posted.size(), 3);
    }
};

// The generated moc code is included below because the class with Q_OBJECT is declared in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestFollowingArticleModel)
#include "tst_followingarticlemodel.moc"
