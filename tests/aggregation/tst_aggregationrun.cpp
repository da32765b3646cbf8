// Aggregation runs of a real own site against a second bundled node that publishes the source
// site and hugo's feed on a loopback server: status texts, posts with their media, a second
// run that adds nothing, updates and deletions, error replies, hostile names, id reuse,
// overlapping runs, a stalled feed, and batch delete from the site's menu.

#include "aggregationfixture.h"
#include "hugosite.h"

#include "following/publishedsite.h"
#include "publish/debuglinecapture.h"

#include <aggregation/aggregationrun.h>
#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <aggregation/aggregatedposts.h>

#include <QCoroTask>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;

// Gives the first match, or null when no article has the title or the site has no article list
// yet. The pointer is to the site's own model, so it must not be used after a run or a batch
// delete has removed that post.
static MyArticleModel *postTitled(MyVorletModel *site, const QString &title)
{
    for (MyArticleModel *article : site->articles().value_or(QList<MyArticleModel *>())) {
        if (article->title() == title)
            return article;
    }
    return nullptr;
}

// Sorted by title, so comparisons do not depend on the order in which posts were added.
static QStringList titles(MyVorletModel *site)
{
    QStringList out;
    for (MyArticleModel *article : site->articles().value_or(QList<MyArticleModel *>()))
        out.append(article->title());
    out.sort();
    return out;
}

// The store's task messages, in the order they were shown.
class MessageLog final
{
public:
    explicit MessageLog(Store::VorletStore &store)
    {
        // m_context is the receiver, so the connection ends with the log and the store can't call
        // into a log that is gone. The signal is taken without arguments, so the text is read from
        // the store at that moment.
        QObject::connect(&store, &Store::VorletStore::currentTaskMessageChanged, &m_context,
                         [this, &store] { m_messages.append(store.currentTaskMessage()); });
    }
    QStringList messages() const { return m_messages; }
    void clear() { m_messages.clear(); }

private:
    QObject m_context;
    QStringList m_messages;
};

// waitFor() runs an event loop until the task ends, so network replies and timers are still
// handled while the test stands here.
static void runOnce(MyVorletModel *site, const Aggregation::AggregationServices &services)
{
    QCoro::waitFor(Aggregation::aggregate(site, services));
}

// Each test builds its own fixture and servers, so no posts carry over from one to the next. Tests
// that need hugo's feed are skipped where hugo is not installed.
class TestAggregationRun final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Has to come before any test asks for a standard path, so that settings and data go to Qt's
    // test locations and not to the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // One long story in stages: first run, unchanged second run, changes at the source, batch
    // delete. Each stage starts from what the one before left in the site, so they can't be
    // reordered or split without setting that state up again.
    void sourcesFromNodeAndFeed()
    {
        NodeFixture node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        SiteServer web;
        if (!serveHugoSite(web))
            QSKIP("hugo is not installed");

        PublishedSite source(node, u"source"_s, u"Ada's Notes"_s);
        PublicArticleModel &withFiles = source.addPost(u"Photos"_s, QDateTime(QDate(2023, 2, 1), QTime(9, 0), Qt::UTC));
        withFiles.attachments = QStringList{u"a.txt"_s, u"b.png"_s};
        // This post names attachments as well as a video, and only the attachments are expected on
        // disk. The post "Clip" below has a video alone, which then becomes its one attachment.
        withFiles.videoFilename = u"ignored.mp4"_s;
        withFiles.tags = StringMap{{u"walks"_s, u"Walks"_s}};
        // addPost() gives a reference into the document's list: keep the ids, not the references.
        const QUuid photosId = withFiles.id;
        const QString photos = JSONCoder::encodeUuid(photosId);
        source.setFile(photos + u"/a.txt"_s, "first text");
        source.setFile(photos + u"/b.png"_s, readAll(QStringLiteral(VORLET_TEST_DATA "/hugo-site/static/images/cover.png")));
        PublicArticleModel &withVideo = source.addPost(u"Clip"_s, QDateTime(QDate(2023, 2, 2), QTime(9, 0), Qt::UTC));
        withVideo.videoFilename = u"clip.mp4"_s;
        const QString clipId = JSONCoder::encodeUuid(withVideo.id);
        source.setFile(clipId + u"/clip.mp4"_s, "not really a video");
        // The document and its files are complete only now, so publishing comes last here and
        // again after the later changes.
        source.publish();

        AggregationFixture fixture;
        const QString feed = web.origin() + u"/index.xml"_s;
        fixture.setSources({source.ipns(), u"# comment"_s, feed});
        MyVorletModel *site = fixture.site();
        Aggregation::AggregationServices services = fixture.services(node.gatewayUrl());
        MessageLog log(fixture.store());

        runOnce(site, services);
        QCOMPARE(log.messages().first(), u"Fetching posts from other sites..."_s);
        // Two posts come from the node's site and two from the feed. The comment line between the
        // two sources adds nothing.
        QVERIFY(log.messages().contains(u"4 new posts fetched"_s));
        QCOMPARE(log.messages().last(), u"Aggregation completed"_s);
        QCOMPARE(fixture.publishCount(), 1);
        // Polled, because the store's flag may still be up for a short while after the run's task
        // has ended.
        QTRY_VERIFY(!fixture.store().isAggregating());
        QCOMPARE(titles(site), (QStringList{u"Clip"_s, u"Evening tea"_s, u"Morning walk"_s, u"Photos"_s}));

        MyArticleModel *photosPost = postTitled(site, u"Photos"_s);
        // For a post from a node the domain is the source line itself, and the original id is the
        // folder name used at the source. Later runs can find the post by these even though its
        // own id is new.
        QCOMPARE(photosPost->fields().originalSiteDomain, source.ipns());
        QCOMPARE(photosPost->fields().originalSiteName, u"Ada's Notes"_s);
        QCOMPARE(photosPost->fields().originalPostID, photos);
        QVERIFY(photosPost->id() != photosId); // ids are not reused unless the site says so
        QCOMPARE(readAll(photosPost->publicBasePath() + u"/a.txt"_s), "first text");
        QVERIFY(QFileInfo::exists(photosPost->publicBasePath() + u"/b.png"_s));
        QVERIFY(!QFileInfo::exists(photosPost->publicBasePath() + u"/ignored.mp4"_s));
        QVERIFY(QFileInfo::exists(photosPost->publicBasePath() + u"/index.html"_s));
        // The post's tags also end up in the site's own tag list.
        QCOMPARE(site->record().tags, (StringMap{{u"walks"_s, u"Walks"_s}}));
        QVERIFY(QFileInfo::exists(site->publicIndexPath()));

        MyArticleModel *clip = postTitled(site, u"Clip"_s);
        QCOMPARE(readAll(clip->publicBasePath() + u"/clip.mp4"_s), "not really a video");
        QCOMPARE(clip->article().attachments, QStringList{u"clip.mp4"_s});

        MyArticleModel *walk = postTitled(site, u"Morning walk"_s);
        QCOMPARE(walk->fields().originalSiteDomain, u"127.0.0.1"_s);
        QCOMPARE(walk->fields().originalSiteName, u"Loopback Notes"_s);
        QCOMPARE(walk->fields().externalLink, web.origin() + u"/posts/morning-walk/"_s);
        // The original address is kept as the external link, while the post's own link leads to
        // its copy on this site.
        QCOMPARE(walk->fields().link, u'/' + walk->idString() + u'/');
        QCOMPARE(walk->fields().heroImage, u"cover.png"_s);
        // The picture's width is only there if the file was fetched and could be read as an image.
        QVERIFY(walk->fields().heroImageWidth.value_or(0) > 0);
        QCOMPARE(walk->article().attachments, QStringList{u"cover.png"_s});
        QCOMPARE(postTitled(site, u"Evening tea"_s)->article().attachments, QStringList());
        // What is on disk reads back as the same posts.
        Result<MyVorletModel *> reloaded = Publish::loadMyVorlet(site->basePath());
        QVERIFY(reloaded);
        // loadMyVorlet() hands out a second model, separate from the one in the store, so the test
        // has to delete it.
        std::unique_ptr<MyVorletModel> fromDisk(*reloaded);
        QCOMPARE(titles(fromDisk.get()), titles(site));

        // A second run adds nothing and rewrites nothing.
        {
            // Captures only this run's lines. The block ends the capture before the next stage
            // starts its own.
            DebugLineCapture lines;
            // Without this the first run's "4 new posts fetched" would still be in the log and
            // fail the check below.
            log.clear();
            runOnce(site, services);
            QVERIFY(lines.has(u"Aggregation: Skipping "_s + web.origin() + u"/posts/morning-walk/, already saved"_s));
            QVERIFY(lines.has(u"Aggregation: attachment a.txt is already saved"_s));
            QVERIFY(lines.has(u"Aggregation: video clip.mp4 is already saved"_s));
            QCOMPARE(log.messages().last(), u"Aggregation completed"_s);
            // The messages are joined so that one search finds the text with any number in front
            // of it.
            QVERIFY(!log.messages().join(u'|').contains(u"new posts fetched"_s));
            QCOMPARE(site->articles()->size(), 4);
            // Still 1 from the first run: a run that changes nothing does not publish.
            QCOMPARE(fixture.publishCount(), 1);
        }

        // At the source: one post retitled, one removed, one file gone (the gateway answers 404).
        source.document().articles[0].title = u"Photos, retitled"_s;
        source.removePost(u"Clip"_s);
        source.setFile(photos + u"/a.txt"_s, {});
        source.publish();
        // Copied as strings now, because the next run deletes this post and the model behind the
        // pointer can't be asked afterwards.
        const QString clipRecord = clip->path();
        const QString clipFolder = clip->publicBasePath();
        {
            DebugLineCapture lines;
            runOnce(site, services);
            // Only the start of the line is compared, since the error text after the colon comes
            // from the network layer.
            QVERIFY(lines.hasPrefix(u"Aggregation: failed to fetch a.txt from "_s + source.ipns() + u": "_s));
            QVERIFY(lines.hasPrefix(u"Aggregation: deleting "_s + clipId));
        }
        QTRY_COMPARE(titles(site), (QStringList{u"Evening tea"_s, u"Morning walk"_s, u"Photos, retitled"_s}));
        // A failed download leaves the copy from the first run in place, and the post still gets
        // its new title.
        QCOMPARE(readAll(photosPost->publicBasePath() + u"/a.txt"_s), "first text");
        // The same pointer is still good here: the post was updated in place, not deleted and
        // added again.
        QVERIFY(readAll(photosPost->path()).contains("Photos, retitled"));
        QVERIFY(!QFileInfo::exists(clipRecord));
        QVERIFY(!QFileInfo::exists(clipFolder));

        // Batch delete: the sources in order with their counts; the feed's posts go, the rest stay.
        using namespace Aggregation::AggregatedPosts;
        QCOMPARE(sourceDomains(*site), (QStringList{u"127.0.0.1"_s, source.ipns()}));
        QCOMPARE(postCount(*site, u"127.0.0.1"_s), 2);
        QCOMPARE(postCount(*site, source.ipns()), 1);
        // As with the clip, the path is taken before the post and its model go.
        const QString walkRecord = walk->path();
        // Deletes "Evening tea" and "Morning walk" together, as both carry this domain. The post
        // from the node has another domain and stays until its own turn.
        QVERIFY(QCoro::waitFor(deleteAggregatedPosts(site, u"127.0.0.1"_s, services)));
        QCOMPARE(titles(site), QStringList{u"Photos, retitled"_s});
        QVERIFY(!QFileInfo::exists(walkRecord));
        QCOMPARE(sourceDomains(*site), QStringList{source.ipns()});
        QVERIFY(QCoro::waitFor(deleteAggregatedPosts(site, source.ipns(), services)));
        QCOMPARE(titles(site), QStringList());
        QVERIFY(sourceDomains(*site).isEmpty());
    }

    // Names from another site's document that would leave the post's folder are dropped, and a
    // reused id that the site already gives another article is not taken.
    void hostileNamesAndReusedIds()
    {
        NodeFixture node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        AggregationFixture fixture;
        MyVorletModel *site = fixture.site();

        PublishedSite source(node, u"hostile"_s, u"Trouble"_s);
        PublicArticleModel &hostile = source.addPost(u"Hostile"_s, QDateTime(QDate(2023, 3, 1), QTime(9, 0), Qt::UTC));
        // Of the four names only "ok.txt" passes: the others climb out of the folder, are the
        // parent folder itself, or hold a control character. One bad name does not cost the post
        // its good attachment.
        hostile.attachments = QStringList{u"../../../evil.txt"_s, u".."_s, u"ok.txt"_s, u"bad\u0001.txt"_s};
        hostile.heroImage = u"../../hero.png"_s;
        hostile.videoFilename = u"../v.mp4"_s;
        // 300 bytes, over the 255 that a plain file name may have.
        hostile.audioFilename = QString(300, u'a');
        // Tag keys are held to a stricter rule than attachment names: ".hidden" is dropped here
        // although a leading dot is fine for a file.
        hostile.tags = StringMap{{u"../../../escape"_s, u"E"_s}, {u".hidden"_s, u"H"_s}, {u"good"_s, u"Good"_s}};
        hostile.cids = StringMap{{u"../x"_s, u"QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG"_s}};
        const QUuid hostileId = hostile.id;
        const QString hostileFolder = JSONCoder::encodeUuid(hostileId);
        source.setFile(hostileFolder + u"/ok.txt"_s, "fine");
        // The user's own article already has this post's id.
        const QUuid clashId = source.addPost(u"Clash"_s, QDateTime(QDate(2023, 3, 2), QTime(9, 0), Qt::UTC)).id;
        source.publish();

        MyArticleRecord own;
        own.article.id = clashId;
        own.article.title = u"My own words"_s;
        own.article.created = QDateTime::currentDateTimeUtc();
        own.own.link = u'/' + JSONCoder::encodeUuid(clashId) + u'/';
        auto *mine = new MyArticleModel(own);
        // Tied to the site and saved before the run, so the clashing id is taken both in the
        // site's list and on disk.
        mine->setVorlet(site);
        QVERIFY(Publish::saveMyArticle(*mine));
        site->setArticles(QList<MyArticleModel *>{mine});

        // The second argument switches id reuse on, which is what makes the clash possible.
        fixture.setSources({source.ipns()}, true);
        // Taken after the user's own article was saved, so that its files do not count as written
        // by the run.
        const QStringList before = fixture.allFiles();
        runOnce(site, fixture.services(node.gatewayUrl()));

        MyArticleModel *added = postTitled(site, u"Hostile"_s);
        QVERIFY(added);
        QCOMPARE(added->id(), hostileId); // reused: nothing else holds it
        QCOMPARE(added->article().attachments, QStringList{u"ok.txt"_s});
        QCOMPARE(added->article().videoFilename, std::nullopt);
        QCOMPARE(added->article().audioFilename, std::nullopt);
        QCOMPARE(added->fields().heroImage, std::nullopt);
        QCOMPARE(added->fields().tags, (StringMap{{u"good"_s, u"Good"_s}}));
        // The key "../x" from the source is gone. "ok.txt" is there because the article build asks
        // the hook for an identifier of each attachment it keeps.
        QCOMPARE(added->fields().cids.value_or(StringMap()).keys(), QStringList{u"ok.txt"_s}); // the build's own
        QCOMPARE(readAll(added->publicBasePath() + u"/ok.txt"_s), "fine");

        // The post is still added, but under a new id. The source's id lives on as the original
        // post id, so the link to the source is not lost.
        MyArticleModel *copied = postTitled(site, u"Clash"_s);
        QVERIFY(copied);
        QVERIFY(copied->id() != clashId);
        QCOMPARE(copied->fields().originalPostID, JSONCoder::encodeUuid(clashId));
        // The user's article keeps its record file and its text, which would be overwritten if the
        // incoming post had taken the id.
        QVERIFY(readAll(mine->path()).contains("My own words"));

        // New files only inside the site's own folders.
        const QString my = u"Vorlet/My/"_s + site->idString() + u'/';
        const QString pub = u"Vorlet/Public/"_s + site->idString() + u'/';
        // The listing starts above the library, so a name with "../" steps would show up here even
        // if it had left the library. The prefix check catches files in wrong places, the name
        // check catches dropped names that were written inside the right folders.
        for (const QString &file : fixture.allFiles()) {
            if (before.contains(file))
                continue;
            QVERIFY2(file.startsWith(my) || file.startsWith(pub), qPrintable(file));
            QVERIFY2(!file.contains(u"evil"_s) && !file.contains(u"escape"_s) && !file.contains(u"hero.png"_s),
                     qPrintable(file));
        }
    }

    // Two runs of one site at once: the second is skipped, no post is added twice.
    void overlappingRuns()
    {
        SiteServer web;
        if (!serveHugoSite(web))
            QSKIP("hugo is not installed");
        AggregationFixture fixture;
        fixture.setSources({web.origin() + u"/index.xml"_s});
        MyVorletModel *site = fixture.site();
        const auto services = fixture.services(u"http://127.0.0.1:9"_s);
        DebugLineCapture lines;
        // The task runs up to its first wait before aggregate() returns, so the site is already
        // marked as busy on the next line without any event loop.
        QCoro::Task<> first = Aggregation::aggregate(site, services);
        QVERIFY(Aggregation::isAggregating(*site));
        // Started while the first is still waiting, so it finds the mark, logs a line and ends
        // without fetching.
        QCoro::Task<> second = Aggregation::aggregate(site, services);
        // Tasks can be moved but not copied, so they are handed to waitFor() with std::move.
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        // "Gatherer" is the name the fixture gives the site.
        QVERIFY(lines.has(u"Aggregation: already running for Gatherer"_s));
        QCOMPARE(titles(site), (QStringList{u"Evening tea"_s, u"Morning walk"_s}));
        QVERIFY(!Aggregation::isAggregating(*site));
        // The store's periodic job and a run from the sheet at the same moment add nothing either.
        fixture.store().services().aggregate = [services](Store::VorletStore &, MyVorletModel *s) {
            // The job uses the same services as the run from the sheet, so both work on one store
            // and one site.
            return Aggregation::aggregate(s, services);
        };
        // The store's job is started before and after the sheet's run, so both orders are tried.
        // Whichever comes first does the work and the others are skipped.
        fixture.store().aggregate();
        QCoro::Task<> fromSheet = Aggregation::aggregate(site, services);
        fixture.store().aggregate();
        QCoro::waitFor(std::move(fromSheet));
        // The store's aggregate() gives no task to wait for here, so the test polls until the site
        // is no longer marked.
        QTRY_VERIFY(!Aggregation::isAggregating(*site));
        QCOMPARE(site->articles()->size(), 2);
    }

    // Feed posts that link to the video site get the video's thumbnail, from the image host
    // (here a loopback server); a watch page without a video id gets none, and its page is not read.
    void videoThumbnails()
    {
        SiteServer web;
        SiteServer images;
        // The bytes are a PNG although the address ends in ".jpg". The post's file is named after
        // the address, not after the content.
        images.serve(u"/vi/abc123/maxresdefault.jpg"_s, "image/png",
                     readAll(QStringLiteral(VORLET_TEST_DATA "/hugo-site/static/images/cover.png")));
        // The feed is written by hand because the links have to point to the video site, which
        // hugo's pages do not.
        web.serve(u"/videos.xml"_s, "application/rss+xml",
                  "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Clips</title>"
                  "<item><title>With id</title><link>https://www.youtube.com/watch?v=abc123</link>"
                  "<pubDate>Sat, 20 May 2023 12:00:00 +0000</pubDate></item>"
                  "<item><title>Without id</title><link>https://www.youtube.com/feed/trending</link>"
                  "<pubDate>Sun, 21 May 2023 12:00:00 +0000</pubDate></item></channel></rss>");
        AggregationFixture fixture;
        fixture.setSources({web.origin() + u"/videos.xml"_s});
        auto services = fixture.services(u"http://127.0.0.1:9"_s);
        // Has to be set before the run, so that the thumbnail request goes to the loopback server
        // and not to the public image host.
        services.youTubeImageOrigin = images.origin();
        runOnce(fixture.site(), services);
        MyArticleModel *withId = postTitled(fixture.site(), u"With id"_s);
        QVERIFY(withId);
        // The name joins the video id and the last part of the address: "abc123" and
        // "maxresdefault.jpg".
        QCOMPARE(withId->fields().heroImage, u"abc123_maxresdefault.jpg"_s);
        // The domain comes from the post's link and not from the server that gave the feed, while
        // the site name is the channel's title.
        QCOMPARE(withId->fields().originalSiteDomain, u"www.youtube.com"_s);
        QCOMPARE(withId->fields().originalSiteName, u"Clips"_s);
        QVERIFY(QFileInfo::exists(withId->publicBasePath() + u"/abc123_maxresdefault.jpg"_s));
        QCOMPARE(postTitled(fixture.site(), u"Without id"_s)->fields().heroImage, std::nullopt);
        // Comparing the whole list shows that the picture was asked for once and that the post
        // without an id led to no request at all.
        QCOMPARE(images.requested(), QStringList{u"/vi/abc123/maxresdefault.jpg"_s});
    }

    // A feed server that takes the connection and never answers ends that source; the run
    // goes on with the next one.
    void stalledFeedTimesOut()
    {
        SiteServer web;
        if (!serveHugoSite(web))
            QSKIP("hugo is not installed");
        QTcpServer stalled;
        QVERIFY(stalled.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        // One signal can stand for several waiting connections, so the loop takes them all. The
        // sockets are kept open and unanswered; closing them would give the client an error at
        // once instead of a timeout.
        connect(&stalled, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = stalled.nextPendingConnection())
                held.append(socket);
        });
        AggregationFixture fixture;
        const QString stalledFeed = u"http://127.0.0.1:%1/feed.xml"_s.arg(stalled.serverPort());
        // The stalled feed comes first, so the posts from the second one can only arrive if the
        // run goes on after the timeout.
        fixture.setSources({stalledFeed, web.origin() + u"/index.xml"_s});
        auto services = fixture.services(u"http://127.0.0.1:9"_s);
        // One second instead of the default, so that the test does not have to sit through the
        // normal limit.
        services.pageLimits.connectTimeoutMs = 1'000;
        DebugLineCapture lines;
        QElapsedTimer timer;
        timer.start();
        runOnce(fixture.site(), services);
        // A wide bound: the stalled source should cost about a second, and the rest is room for a
        // slow machine.
        QVERIFY(timer.elapsed() < 20'000);
        QVERIFY(lines.hasPrefix(u"Aggregation: failed to fetch "_s + stalledFeed + u": "_s));
        // Both posts of the second feed, and nothing from the stalled one.
        QCOMPARE(fixture.site()->articles()->size(), 2);
        // The sockets are children of the server. Deleting them while it still exists takes them
        // off its list, so they are not deleted twice.
        qDeleteAll(held);
    }
};

// The runs need an application object, as waitFor(), the loopback servers and the delayed status
// messages depend on its event loop.
QTEST_MAIN(TestAggregationRun)
#include "tst_aggregationrun.moc"
