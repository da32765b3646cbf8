// The merge of fetched records into a followed site: matching by repaired link, the user's
// marks, removals, duplicates, and a write failure that stops the merge.
#include "followingsandbox.h"

#include <following/followingarticlemodel.h>
#include <following/followingservices.h>
#include <following/followingvorletmodel.h>

#include <QCoroTask>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Following;

// The content identifier in the path of the local gateway link that merge_data builds; the row
// that uses it expects the link to match the stored "/a/".
static const QString cidV0 = u"QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG"_s;

// Builds a fetched record for a given day of July 2023 at 08:00 UTC. The id is random on each
// call, so a match with a stored article can only come from the link. The day sets the order:
// storedSite() uses days 1 and 2, so a record of day 3 sorts above both.
static Model::PublicArticleModel record(const QString &link, const QString &title, int day)
{
    Model::PublicArticleModel article;
    article.id = QUuid::createUuid();
    article.link = link;
    article.title = title;
    article.content = u"Text of "_s + title;
    article.created = QDateTime(QDate(2023, 7, day), QTime(8, 0), Qt::UTC);
    return article;
}

class TestFollowingMerge : public QObject
{
    Q_OBJECT

    FollowingServices m_saved;
    // Filled by the notify replacement in initTestCase() and emptied by init(), which runs before
    // each data row too, so a count here belongs to one row alone.
    QList<DesktopNotification> m_notices;

    // A site with two stored articles, "/a/" (read and starred, with a video) and "/b/".
    std::unique_ptr<FollowingVorletModel> storedSite()
    {
        // The name matters: merge() expects it as the title of the notice.
        auto site = std::make_unique<FollowingVorletModel>(sampleSite(u"Merge"_s));
        QDir().mkpath(site->articlesPath());
        FollowingArticleRecord a = sampleArticle(u"/a/"_s, QDateTime(QDate(2023, 7, 1), QTime(8, 0), Qt::UTC));
        a.read = QDateTime(QDate(2023, 7, 10), QTime(8, 0), Qt::UTC);
        a.article.starred = a.read;
        a.article.starType = Model::ArticleStarType::Heart;
        a.article.videoFilename = u"clip.mp4"_s;
        const FollowingArticleRecord b = sampleArticle(u"/b/"_s, QDateTime(QDate(2023, 7, 2), QTime(8, 0), Qt::UTC));
        // The list is oldest first, and matchedArticleKeepsMarks() relies on "/a/" being its first
        // entry. A merge leaves the list newest first, as the rows of merge_data expect.
        QList<FollowingArticleModel *> articles{new FollowingArticleModel(a), new FollowingArticleModel(b)};
        site->setArticles(articles);
        // The results are dropped, but a file that was not written would show in
        // writeFailureStops(), which counts two of them.
        for (FollowingArticleModel *article : articles)
            (void)article->save();
        return site;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The services are shared by the whole process, so they are copied before the changes
        // below and put back in cleanupTestCase().
        m_saved = FollowingServices::current();
        FollowingServices::current().notificationDelayMs = 0;
        // The notice is taken by value so that the coroutine owns it. It records the notice and
        // reports success, so nothing reaches a desktop service.
        FollowingServices::current().notify = [this](DesktopNotification notice) -> QCoro::Task<Result<>> {
            m_notices.append(notice);
            co_return Result<>{};
        };
    }
    void cleanupTestCase() { FollowingServices::current() = m_saved; }
    void init()
    {
        // Qt forgets this pattern at the end of each test function, so it has to be set again here
        // rather than once in initTestCase().
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        m_notices.clear();
    }

    void merge_data()
    {
        QTest::addColumn<QList<Model::PublicArticleModel>>("records");
        QTest::addColumn<bool>("removeMissing");
        QTest::addColumn<QStringList>("links"); // the site's articles afterwards, newest first
        QTest::addColumn<QString>("notice");    // the body of the notice; empty: none
        const Model::PublicArticleModel a = record(u"http://127.0.0.1:18123/ipfs/"_s + cidV0 + u"/a/"_s, u"A2"_s, 1);
        QTest::newRow("old-gateway-link-matches") << QList{a} << false << QStringList{u"/b/"_s, u"/a/"_s} << QString();
        QTest::newRow("missing-removed-with-flag") << QList{a} << true << QStringList{u"/a/"_s} << QString();
        // With the flag set, a star does not protect an article from removal: "/a/" goes as well.
        QTest::newRow("empty-fetch-removes-all") << QList<Model::PublicArticleModel>() << true << QStringList() << QString();
        QTest::newRow("empty-fetch-keeps-without-flag") << QList<Model::PublicArticleModel>() << false
                                                        << QStringList{u"/b/"_s, u"/a/"_s} << QString();
        QTest::newRow("one-new") << QList{record(u"/c/"_s, u"C"_s, 3)} << false
                                 << QStringList{u"/c/"_s, u"/b/"_s, u"/a/"_s} << u"C"_s;
        // Records are matched against stored articles, not against each other: two records of one
        // link that is not stored both become articles, and the notice counts two.
        QTest::newRow("two-new-of-one-link") << QList{record(u"/c/"_s, u"C"_s, 3), record(u"/c/"_s, u"C again"_s, 4)}
                                             << false << QStringList{u"/c/"_s, u"/c/"_s, u"/b/"_s, u"/a/"_s}
                                             << u"2 new articles"_s;
        // The first record takes the stored "/b/"; the second must not be added as a new article,
        // or the list would hold "/b/" twice and a notice would follow. "/a/" has no record and
        // goes because of the flag.
        QTest::newRow("second-record-of-a-stored-link-skipped")
            << QList{record(u"/b/"_s, u"B2"_s, 2), record(u"/b/"_s, u"B3"_s, 2)} << true << QStringList{u"/b/"_s}
            << QString();
        // Day 1 is the same instant as the stored "/a/", so this row also fixes the tie: the new
        // article goes below the stored one.
        QTest::newRow("older-new-article-sorted-below") << QList{record(u"/old/"_s, u"Old"_s, 0 + 1)} << false
                                                        << QStringList{u"/b/"_s, u"/a/"_s, u"/old/"_s} << u"Old"_s;
    }
    void merge()
    {
        QFETCH(QList<Model::PublicArticleModel>, records);
        QFETCH(bool, removeMissing);
        QFETCH(QStringList, links);
        QFETCH(QString, notice);
        FollowingSandbox sandbox;
        std::unique_ptr<FollowingVorletModel> site = storedSite();
        QVERIFY(site->updateArticles(records, removeMissing));
        QStringList after;
        for (const FollowingArticleModel *article : *site->articles())
            after.append(article->link());
        QCOMPARE(after, links);
        // One file for each article left: removed articles lose their files and new ones have been
        // written.
        QCOMPARE(QDir(site->articlesPath()).entryList(QDir::Files).size(), links.size());
        QTRY_COMPARE(m_notices.size(), notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty()) {
            QCOMPARE(m_notices.first().title, u"Merge"_s);
            QCOMPARE(m_notices.first().body, notice);
            // One new article is announced by its id, several by the site's.
            const bool several = notice.endsWith(u" new articles"_s);
            QCOMPARE(m_notices.first().category,
                     several ? u"VorletShowVorletNotification"_s : u"VorletReadArticleNotification"_s);
            // Starts as the site's id and is replaced by the article's only for a single new one.
            // That article is found by its title, since the body of such a notice is the title:
            // "C" in the row "one-new".
            QString announced = site->idString();
            for (const FollowingArticleModel *article : *site->articles()) {
                if (!several && article->title() == notice)
                    announced = article->idString();
            }
            QCOMPARE(m_notices.first().identifier, announced);
        }
    }

    void matchedArticleKeepsMarks()
    {
        FollowingSandbox sandbox;
        std::unique_ptr<FollowingVorletModel> site = storedSite();
        // The pointer is read again after the merge, so the merge has to update this object in
        // place and not put a new one in the list.
        FollowingArticleModel *stored = site->articles()->first(); // "/a/"
        const QUuid id = stored->id();
        QVERIFY(site->updateArticles({record(u"/a/"_s, u"A renamed"_s, 20)}, false));
        QCOMPARE(stored->id(), id);
        QCOMPARE(stored->title(), u"A renamed"_s);
        QVERIFY(!stored->article().videoFilename); // the record has none any more
        QCOMPARE(stored->article().starType, Model::ArticleStarType::Heart);
        QVERIFY(stored->read());
        // The record said July 20; the stored creation date wins.
        QCOMPARE(stored->article().created, QDateTime(QDate(2023, 7, 1), QTime(8, 0), Qt::UTC));
        // Reading the file back shows that the merge also saved the matched article, not just
        // changed it in memory.
        const auto onDisk = FollowingArticleModel::load(stored->path(), site.get());
        QVERIFY(onDisk);
        QCOMPARE((*onDisk)->record(), stored->record());
    }

    // A feed of more items than a site keeps: only the newest are made, and afterwards the site
    // holds the newest maxArticles and its starred articles, on disk as in memory.
    void hugeFeedKeepsTheNewest()
    {
        FollowingSandbox sandbox;
        std::unique_ptr<FollowingVorletModel> site = storedSite(); // "/a/" is starred, "/b/" is not
        const qsizetype limit = FollowingVorletModel::maxArticles;
        QList<Model::PublicArticleModel> records;
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
        for (qsizetype i = 0; i < limit + 500; ++i) {
            Model::PublicArticleModel item = record(u"/item/%1/"_s.arg(i), u"Item %1"_s.arg(i), 1);
            // One minute apart and all later than the stored articles of 2023, so a higher number
            // means a newer item.
            item.created = start.addSecs(60 * i);
            records.append(item);
        }
        QVERIFY(QCoro::waitFor(site->mergeArticles(records, false)));
        const QList<FollowingArticleModel *> &articles = *site->articles();
        // The newest items fill the limit and the starred "/a/" comes on top of it. "/b/" is older
        // and has no star, so it is dropped even though removeMissing is false.
        QCOMPARE(articles.size(), limit + 1);
        QCOMPARE(articles.first()->link(), u"/item/%1/"_s.arg(limit + 499));
        // The list runs from item limit + 499 down, so index limit - 1 holds item 500; items 0 to
        // 499 were never made.
        QCOMPARE(articles.at(limit - 1)->link(), u"/item/500/"_s);
        QCOMPARE(articles.last()->link(), u"/a/"_s);
        QCOMPARE(QDir(site->articlesPath()).entryList(QDir::Files).size(), limit + 1);
        QVERIFY(articles.first()->summary()); // made on the worker
        QTRY_COMPARE(m_notices.size(), 1);
        QCOMPARE(m_notices.first().body, u"%1 new articles"_s.arg(limit));
    }

    // A notice no service takes: the log line says why, in the bus's own words.
    void refusedNoticeLogsTheReason()
    {
        FollowingSandbox sandbox;
        std::unique_ptr<FollowingVorletModel> site = storedSite();
        DesktopNotifier offline(QDBusConnection(u"not-connected"_s));
        bool answered = false;
        const auto saved = FollowingServices::current().notify;
        // The lambda holds references to locals of this test, so the test waits for the answer and
        // then restores the saved function before they go out of scope.
        FollowingServices::current().notify = [&](DesktopNotification notice) -> QCoro::Task<Result<>> {
            Result<> sent = co_await offline.send(std::move(notice));
            answered = true;
            co_return sent;
        };
        // This also demands the message: the test fails if the line is not logged.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(
            u"^Cannot send user notifications for new articles: Not connected to D-Bus server$"_s));
        QVERIFY(site->updateArticles({record(u"/c/"_s, u"C"_s, 3)}, false));
        QTRY_VERIFY(answered);
        FollowingServices::current().notify = saved;
    }

    void writeFailureStops()
    {
        FollowingSandbox sandbox;
        std::unique_ptr<FollowingVorletModel> site = storedSite();
        // An immutable folder lets no file be created or deleted in it, even by root. Setting the
        // flag takes privileges and a file system that knows it, hence the skip.
        if (QProcess::execute(u"chattr"_s, {u"+i"_s, site->articlesPath()}) != 0)
            QSKIP("chattr cannot make the folder immutable here");
        // With removeMissing set and only "/c/" fetched, both stored articles would be removed if
        // the merge went on after the failed write.
        const Result<> merged = site->updateArticles({record(u"/c/"_s, u"C"_s, 3)}, true);
        // Cleared before the checks, because a failing check returns at once and would leave a
        // folder that cannot be deleted.
        QProcess::execute(u"chattr"_s, {u"-i"_s, site->articlesPath()});
        QVERIFY(!merged);
        QCOMPARE(site->articles()->size(), 2); // nothing removed, nothing added
        QCOMPARE(QDir(site->articlesPath()).entryList(QDir::Files).size(), 2);
        // Runs the event loop for a moment so that a notice sent late would still be caught.
        QTest::qWait(20);
        QVERIFY(m_notices.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestFollowingMerge)
#include "tst_followingmerge.moc"
