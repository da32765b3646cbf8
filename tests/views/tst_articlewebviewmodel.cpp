/*
 * Checks how ArticleWebViewModel turns a link or page address into a site and article, changes the
 * store's selection, asks to follow a site or hands the link to the desktop. The data functions
 * write links as templates and name the expected site and article by index, with -1 for none. Each
 * test row builds its own LinkFixture, expands the template against that fixture's random ids and
 * compares the result with the fixture's own pointers. Sites have to reach the model through
 * setMyVorlets() or setFollowingVorlets() before a link is looked up.
 */
#include <app/shellfixture.h>

#include <following/followingarticlemodel.h>
#include <following/followingvorletmodel.h>
#include <model/myarticlemodel.h>
#include <views/articlewebviewmodel.h>
#include <views/widgets/desktopopener.h>

#include <QApplication>

using namespace ShellTest;
using Vorlet::Views::ArticleWebViewModel;
using Vorlet::Views::LinkTarget;

// Two own sites with two articles each (one with a slug), held in memory.
struct LinkFixture
{
    std::unique_ptr<Store::VorletStore> store;
    QList<Model::MyVorletModel *> sites;
    QList<Model::MyArticleModel *> articles; // site 0: 0, 1; site 1: 2, 3

    LinkFixture()
    {
        store = loadedStore();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int s = 0; s < 2; ++s) {
            auto *site = new Model::MyVorletModel(Model::newMyVorletRecord(
                QUuid::createUuid(), u"Site %1"_s.arg(s), {}, sampleIPNS(s), now, now, std::nullopt, u"Plain"_s));
            QList<Model::MyArticleModel *> list;
            for (int a = 0; a < 2; ++a) {
                Model::MyArticleRecord record;
                record.article.id = QUuid::createUuid();
                record.article.title = u"Article %1.%2"_s.arg(s).arg(a);
                record.article.created = now;
                // The link is the upper-case id between slashes, the same form in which the id
                // appears as a folder in the test paths.
                record.own.link = u"/"_s + record.article.id.toString(QUuid::WithoutBraces).toUpper() + u"/"_s;
                // Only the second article of a site gets a slug, so article 1 has slug-0 and
                // article 3 has slug-1. Articles 0 and 2 can be reached by id alone.
                if (a == 1)
                    record.own.slug = u"slug-%1"_s.arg(s);
                auto *article = new Model::MyArticleModel(record);
                article->setVorlet(site);
                list.append(article);
                // The flat index is 2 * s + a: article 2 is the first one of site 1 and article 3
                // the second. The expected numbers in the data rows rely on this order.
                articles.append(article);
            }
            site->setArticles(list);
            sites.append(site);
        }
        // Store and view model get the same pointers, so a selection read back from the store can
        // be compared directly with the entries of sites and articles.
        store->setMyVorlets(sites);
        model = std::make_unique<ArticleWebViewModel>(*store);
        model->setMyVorlets(sites);
    }
    // Declared after the store, and so destroyed before it, because the model is constructed on a
    // reference to that store.
    std::unique_ptr<ArticleWebViewModel> model;

    // "site:N", "article:N" in a link template.
    QString expand(QString link) const
    {
        // Placeholders stand in braces with an index, such as {ipns0}, {site1} or {article3}. The
        // values are read at the time of the call, so a name changed after construction shows up
        // in the link. Text without placeholders comes back unchanged.
        for (int i = 0; i < sites.size(); ++i) {
            link.replace(u"{ipns%1}"_s.arg(i), sites.at(i)->record().ipns);
            link.replace(u"{site%1}"_s.arg(i), sites.at(i)->idString());
        }
        for (int i = 0; i < articles.size(); ++i)
            link.replace(u"{article%1}"_s.arg(i), articles.at(i)->idString());
        link.replace(u"{library}"_s, libraryRoot());
        return link;
    }
};

// Qt Test runs the function ending in _data first and then the test of the same name once for each
// row, so no row sees the state left in another row's fixture.
class TestArticleWebViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { privateHome(); }

    void checkArticleLinkFollowsTheRules_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("site");    // -1: none
        QTest::addColumn<int>("article"); // -1: none
        QTest::newRow("gateway-ipns-article") << u"http://127.0.0.1:8080/ipns/{ipns0}/{article1}/"_s << 0 << 1;
        // The site is found by its name; the article anywhere among the own sites.
        QTest::newRow("gateway-ipns-article-of-other-site") << u"http://127.0.0.1:8080/ipns/{ipns0}/{article2}/"_s << 0 << 2;
        QTest::newRow("gateway-ipns-tag-page") << u"http://127.0.0.1:8080/ipns/{ipns1}/tags.html"_s << 1 << -1;
        // An unknown name in an IPNS path ends the search: article 0 is an own article, yet
        // neither it nor its site is reported.
        QTest::newRow("gateway-ipns-unknown") << u"http://127.0.0.1:8080/ipns/k51unknown/{article0}/"_s << -1 << -1;
        QTest::newRow("library-site-folder") << u"file://{library}/Public/{site1}"_s << 1 << -1;
        QTest::newRow("library-article-folder") << u"file://{library}/Public/{site0}/{article0}/"_s << 0 << 0;
        QTest::newRow("library-article-by-slug") << u"file://{library}/Public/{site1}/slug-1/"_s << 1 << 3;
        // Unlike an id, a slug counts only within the site named in the path. Here slug-1 belongs
        // to site 1, and the miss drops site 0 from the result as well.
        QTest::newRow("library-slug-in-other-site") << u"file://{library}/Public/{site0}/slug-1/"_s << -1 << -1;
        // An IPFS path names no site, so the site follows from the article: article 3 leads to
        // site 1. The next row expects the same for an arbitrary web host.
        QTest::newRow("gateway-ipfs-any-cid") << u"http://127.0.0.1:8080/ipfs/QmAnything/{article3}/"_s << 1 << 3;
        QTest::newRow("any-host-article") << u"https://example.org/posts/{article2}/"_s << 1 << 2;
        QTest::newRow("vorlet-article-uuid") << u"vorlet://{article1}"_s << 0 << 1;
        // The trailing slash alone makes the difference to the row above: with it, the id after
        // the scheme is no longer matched.
        QTest::newRow("vorlet-article-uuid-trailing-slash") << u"vorlet://{article1}/"_s << -1 << -1;
        QTest::newRow("nothing") << u"https://example.org/"_s << -1 << -1;
    }

    void checkArticleLinkFollowsTheRules()
    {
        QFETCH(QString, link);
        QFETCH(int, site);
        QFETCH(int, article);
        LinkFixture fixture;
        const LinkTarget target = fixture.model->checkArticleLink(fixture.expand(link));
        // The index is tested first because at(-1) would be out of range; a negative index stands
        // for an expected null pointer.
        QCOMPARE(target.mySite, site < 0 ? nullptr : fixture.sites.at(site));
        QCOMPARE(target.myArticle, article < 0 ? nullptr : fixture.articles.at(article));
        // No followed sites were given to this model, so a hit must come from the own sites alone.
        QVERIFY(!target.followedSite && !target.followedArticle);
    }

    void lowerCaseIdsDoNotMatchInPaths()
    {
        LinkFixture fixture;
        const QString lower = fixture.expand(u"file://{library}/Public/{site0}/{article0}/"_s).toLower();
        QVERIFY(fixture.model->checkArticleLink(lower).isEmpty());
        // As the host of a vorlet link the id is read as a UUID first.
        const QString host = u"vorlet://"_s + fixture.articles.at(0)->idString().toLower();
        QCOMPARE(fixture.model->checkArticleLink(host).myArticle, fixture.articles.at(0));
    }

    void linksChangeTheSelection_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("internal");
        QTest::addColumn<int>("site");
        QTest::addColumn<int>("article");
        QTest::addColumn<QString>("followRequest");
        // Neither internal nor a follow request, although it has the vorlet scheme; compare the
        // unknown name below, which does lead to a request to follow.
        QTest::newRow("template-browser") << u"vorlet://Template"_s << false << -1 << -1 << QString();
        // Mixed case: an IPNS name keeps its case, which a URL would fold.
        QTest::newRow("vorlet-own-site") << u"vorlet://{ipns1}"_s << true << 1 << -1 << QString();
        QTest::newRow("vorlet-article") << u"vorlet://{article2}"_s << true << 1 << 2 << QString();
        QTest::newRow("vorlet-unknown") << u"vorlet://k51qzi5uqu5Unknown"_s << true << -1 << -1
                                        << u"vorlet://k51qzi5uqu5Unknown"_s;
        QTest::newRow("gateway-article") << u"http://127.0.0.1:8080/ipns/{ipns0}/{article1}/"_s << true << 0 << 1
                                         << QString();
        // Selection and the internal answer are separate: a page of an own site that is no article
        // still selects site 0, while containsInternalLink() says false.
        QTest::newRow("gateway-site-page") << u"http://127.0.0.1:8080/ipns/{ipns0}/tags.html"_s << false << 0 << -1
                                           << QString();
        QTest::newRow("outside") << u"https://example.org/a"_s << false << -1 << -1 << QString();
    }

    void linksChangeTheSelection()
    {
        QFETCH(QString, link);
        QFETCH(bool, internal);
        QFETCH(int, site);
        QFETCH(int, article);
        QFETCH(QString, followRequest);
        LinkFixture fixture;
        if (link.contains(u"{ipns1}"_s)) {
            // The new name has to be set before expand() puts it into the link, and the sites are
            // handed to the model again so that it looks them up under that name.
            fixture.sites.at(1)->update([](Model::MyVorletRecord &record) { record.ipns = u"12D3KooWMixedCase"_s; });
            fixture.model->setMyVorlets(fixture.sites);
        }
        const QString text = fixture.expand(link);
        fixture.model->processPossibleInternalLink(text);
        QCOMPARE(fixture.model->containsInternalLink(text), internal);
        QCOMPARE(fixture.model->containsInternalLink(text), internal); // asked twice, the same
        // Lets posted events run before the store is read, so a selection change that is queued
        // rather than made at once is still seen.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        const auto &selected = fixture.store->selectedView();
        QCOMPARE(selected ? selected->myVorletSite() : nullptr, site < 0 ? nullptr : fixture.sites.at(site));
        // The cast gives both sides of the comparison the base class pointer type that the store's
        // selection is compared as.
        QCOMPARE(fixture.store->selectedArticle(),
                 article < 0 ? nullptr : static_cast<Model::ArticleModel *>(fixture.articles.at(article)));
        // An empty followRequest means that no request is expected, and then the stored link must
        // be empty too.
        QCOMPARE(fixture.store->isFollowingVorlet(), !followRequest.isEmpty());
        QCOMPARE(fixture.store->followingVorletLink(), followRequest);
    }

    // A followed site as the store hands it over matches by the link it was followed by, and
    // its articles by their own links.
    void followedSitesMatchByTheirLinks()
    {
        LinkFixture fixture;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        Following::FollowingVorletRecord record;
        record.id = QUuid::createUuid();
        record.name = u"Elsewhere"_s;
        record.link = sampleIPNS(7);
        record.created = record.updated = record.lastRetrieved = now;
        Following::FollowingVorletModel followed(record);
        Following::FollowingArticleRecord entry;
        entry.article.id = QUuid::createUuid();
        entry.article.title = u"Far Post"_s;
        entry.article.created = now;
        const QString articleId = entry.article.id.toString(QUuid::WithoutBraces).toUpper();
        entry.link = u"/"_s + articleId + u"/"_s;
        followed.setArticles(QList<Following::FollowingArticleModel *>{new Following::FollowingArticleModel(entry)});
        fixture.model->setFollowingVorlets(QList<Store::FollowedVorlet *>{&followed});

        const auto [own, found] = fixture.model->findVorlet(u"vorlet://"_s + sampleIPNS(7));
        QVERIFY(!own);
        QCOMPARE(found, &followed);
        const LinkTarget target = fixture.model->checkArticleLink(u"http://127.0.0.1:8080/ipns/"_s + sampleIPNS(7)
                                                                  + u"/"_s + articleId + u"/"_s);
        QCOMPARE(target.followedSite, &followed);
        QVERIFY(target.followedArticle);
        QCOMPARE(target.followedArticle->title(), u"Far Post"_s);
    }

    void openLinkHandsOnlyWebAndMailToTheDesktop_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << u"https://example.org/"_s << true;
        QTest::newRow("http") << u"http://example.org/"_s << true;
        QTest::newRow("mailto") << u"mailto:someone@example.org"_s << true;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("desktop-file") << u"file:///usr/share/applications/xterm.desktop"_s << false;
        QTest::newRow("custom-scheme") << u"steam://run/1"_s << false;
        // An own article is dealt with inside the program, so nothing reaches the desktop even
        // though the link is valid.
        QTest::newRow("internal-article") << u"vorlet://{article0}"_s << false;
    }

    void openLinkHandsOnlyWebAndMailToTheDesktop()
    {
        QFETCH(QString, href);
        QFETCH(bool, opened);
        LinkFixture fixture;
        QList<QUrl> handedOut;
        // The opener is shared by the whole process, so this one records the URLs instead of
        // launching a program.
        Views::DesktopOpener::setOpener([&handedOut](const QUrl &url) { handedOut.append(url); });
        fixture.model->openLink(fixture.expand(href));
        // Has to come before QCOMPARE, which returns from the function on failure: the lambda
        // would otherwise stay installed with a reference to a list that is gone.
        Views::DesktopOpener::setOpener({});
        QCOMPARE(handedOut.size(), opened ? 1 : 0);
    }

    void ownArticleOfPage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("article");
        QTest::newRow("file-page") << u"file://{library}/Public/{site0}/{article1}/index.html"_s << 1;
        QTest::newRow("file-slug-page") << u"file://{library}/Public/{site1}/slug-1/index.html"_s << 3;
        // Stricter than checkArticleLink(): article 2 belongs to site 1, so a page below the
        // folder of site 0 does not count as its page.
        QTest::newRow("file-article-of-other-site") << u"file://{library}/Public/{site0}/{article2}/index.html"_s << -1;
        QTest::newRow("file-outside-library") << u"file:///tmp/Public/{site0}/{article1}/index.html"_s << -1;
        // The path is judged after ".." is resolved: Public/../Public is Public again, so article
        // 1 is found. The file name need not be index.html.
        QTest::newRow("file-climbing-out") << u"file://{library}/Public/../Public/{site0}/{article1}/x.html"_s << 1;
        QTest::newRow("gateway-page") << u"http://127.0.0.1:8080/ipns/{ipns1}/{article2}/index.html"_s << 2;
        QTest::newRow("gateway-site-index") << u"http://127.0.0.1:8080/ipns/{ipns1}/index.html"_s << -1;
        // The path has the same shape as in the gateway row, but the host decides here, whereas
        // checkArticleLink() accepts an article id on any host.
        QTest::newRow("other-host") << u"https://example.org/ipns/{ipns1}/{article2}/"_s << -1;
    }

    void ownArticleOfPage()
    {
        QFETCH(QString, page);
        QFETCH(int, article);
        LinkFixture fixture;
        QCOMPARE(fixture.model->ownArticleOfPage(QUrl(fixture.expand(page)), libraryRoot()),
                 article < 0 ? nullptr : fixture.articles.at(article));
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// here, after the definition, for the test to link.
QTEST_MAIN(TestArticleWebViewModel)
#include "tst_articlewebviewmodel.moc"
