/*
 * Checks what a site model works out from its articles: merged tags, tag counts, navigation items
 * and the count text, along with chunked(), article equality and the search for PDF attachments.
 * The article() helper makes numbered articles with only the fields a test cares about, and
 * setArticles() hands them to a site built inside that test, so no site is shared between tests.
 * Before each test init() makes any warning a failure.
 */
#include "modeltestsupport.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

// Use a single digit for n: it fills the last place of the UUID, and 10 would make the UUID one
// character too long. An argument left out stays unset, which is not the same as false or 0.
static MyArticleModel *article(int n, std::optional<StringMap> tags, std::optional<bool> inNavigation = std::nullopt,
                               std::optional<qint64> weight = std::nullopt)
{
    const QString uuid = u"00000000-0000-4000-8000-00000000000"_s + QString::number(n);
    auto *model = new MyArticleModel(ModelTestSupport::sampleArticleRecord(uuid, u"A"_s + QString::number(n), ArticleType::Blog));
    model->update([&](MyArticleFields &f) {
        f.tags = tags;
        f.isIncludedInNavigation = inNavigation;
        f.navigationWeight = weight;
        // Article 2 alone gets a slug, so that navigation() can tell a slug from the UUID used in
        // its place.
        if (n == 2)
            f.slug = u"two"_s;
    });
    return model;
}

class TestTagsNavigation final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ModelTestSupport::setUpTestCase(); }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void tags()
    {
        MyVorletRecord record = ModelTestSupport::sampleSiteRecord();
        record.tags = StringMap{{u"index"_s, u"Index"_s}, {u"travel"_s, u"Travel"_s}, {u"archives"_s, u"A"_s}};
        MyVorletModel site(record);
        // Reserved names are matched by key: "archives" goes although its text is "A".
        QCOMPARE(site.tagsWithoutReservedNames(), (StringMap{{u"travel"_s, u"Travel"_s}}));
        site.setArticles(QList<MyArticleModel *>{
            article(1, StringMap{{u"travel"_s, u"Travel"_s}, {u"index"_s, u"Index"_s}}),
            article(2, StringMap{{u"a"_s, u"Foo"_s}, {u"travel"_s, u"Trips"_s}}),
            article(3, StringMap{{u"b"_s, u"Foo"_s}}),
            article(4, std::nullopt),
        });
        // Articles 1 and 2 give different texts for the key "travel", and "Trips" from article 2
        // wins. "index" stays when an article carries it, while "archives", set on the site alone,
        // does not appear.
        QCOMPARE(site.allTags(), (StringMap{{u"a"_s, u"Foo"_s}, {u"b"_s, u"Foo"_s}, {u"index"_s, u"Index"_s},
                                            {u"travel"_s, u"Trips"_s}}));
        // Counting goes by text, not by key: "Foo" under the keys "a" and "b" makes 2, while
        // "travel" splits into "Travel" and "Trips" with 1 each. "Index" is not counted.
        QCOMPARE(site.tagCounts(), (QMap<QString, qint64>{{u"Foo"_s, 2}, {u"Travel"_s, 1}, {u"Trips"_s, 1}}));
    }

    void navigation()
    {
        MyVorletModel site(ModelTestSupport::sampleSiteRecord());
        site.setArticles(QList<MyArticleModel *>{
            article(1, std::nullopt, true, 5),
            article(2, std::nullopt, true),    // weight 1
            article(3, std::nullopt, std::nullopt, 0), // not in the navigation
            article(4, std::nullopt, true, 1),
            article(5, std::nullopt, false, 0),
        });
        // Weights 1, 1 and 5 remain, in rising order, with article 2 ahead of article 4 in the
        // tie. Article 3 has a weight but no navigation flag, and article 5 has the flag set to
        // false, so both drop out.
        const QList<NavigationItem> items = site.siteNavigation();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(0).slug, u"two"_s);
        QCOMPARE(items.at(0).weight, 1);
        QCOMPARE(items.at(1).slug, u"00000000-0000-4000-8000-000000000004"_s.toUpper()); // no slug: the UUID
        QCOMPARE(items.at(2).weight, 5);
        // An external link that is not set is left out of the JSON, and reading the JSON back must
        // still give an equal item.
        const QJsonObject json = toJson(items.at(0));
        QVERIFY(!json.contains(u"externalLink"_s));
        QCOMPARE(*navigationItemFromJson(json), items.at(0));
        QVERIFY(!navigationItemFromJson(QJsonObject{{u"id"_s, u"x"_s}, {u"title"_s, u"t"_s}}));
    }

    void countsAndChunks()
    {
        MyVorletModel site(ModelTestSupport::sampleSiteRecord());
        QCOMPARE(site.articleCountText(), u"No articles"_s);
        site.setArticles(QList<MyArticleModel *>{article(1, std::nullopt)});
        QCOMPARE(site.articleCountText(), u"1 article"_s);
        site.setArticles(QList<MyArticleModel *>{article(1, std::nullopt), article(2, std::nullopt)});
        QCOMPARE(site.articleCountText(), u"2 articles"_s);

        const QList<int> ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        const QList<QList<int>> chunks = chunked(ten, 4);
        // Ten items by four leave a last chunk of two, and an empty list gives no chunk at all.
        QCOMPARE(chunks, (QList<QList<int>>{{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9}}));
        QVERIFY(chunked(QList<int>(), 3).isEmpty());
    }

    void articleIdentity()
    {
        MyArticleRecord record = ModelTestSupport::sampleArticleRecord(u"00000000-0000-4000-8000-000000000001"_s,
                                                                       u"A"_s, ArticleType::Blog);
        MyArticleModel first(record);
        record.article.title = u"Other"_s;
        MyArticleModel second(record);
        // Both models have one UUID but different titles, so the title plays no part in equality.
        // Equal objects need equal hashes, or hash lookups would miss them.
        QVERIFY(first.equals(second));
        QCOMPARE(qHash(first), qHash(second));
        ArticleModel base(record.article); // another concrete class with the same id
        QVERIFY(!first.equals(base));

        first.updateArticle([](ArticleFields &a) { a.attachments = QStringList{u"a.png"_s, u"b.pdf"_s}; });
        QVERIFY(first.hasPDF());
        // The match is on the end of the name and minds case: "b.PDF" and "c.pdf.zip" both fail,
        // while a bare ".pdf" below passes.
        first.updateArticle([](ArticleFields &a) { a.attachments = QStringList{u"b.PDF"_s, u"c.pdf.zip"_s}; });
        QVERIFY(!first.hasPDF());
        first.updateArticle([](ArticleFields &a) { a.attachments = QStringList{u".pdf"_s}; });
        QVERIFY(first.hasPDF());
        // Equal models still keep their own fields: the updates to the first do not reach the
        // second.
        QVERIFY(!second.hasPDF());
    }
};

QTEST_GUILESS_MAIN(TestTagsNavigation)
#include "tst_tagsnavigation.moc"
