/*
 * Takes a site's own posts through composing, prewarming, sorting, to-do toggling, loading and
 * saving, and checks the model in memory as well as the JSON record on disk. Some posts are built
 * in memory only; others are first written as a record and then loaded, which leaves their text on
 * disk until something asks for it. The later tests are about that delayed reading: saves, changes
 * from outside, other threads, unloading and damaged records must not lose or mix text. Where a
 * LibrarySandbox is used it comes before the site, because building the site already creates a
 * folder.
 */
#include "debuglinecapture.h"
#include "librarysandbox.h"

#include <publish/lifecycle/myarticlelifecycle.h>

#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <model/myvorletrecord.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Publish;

using OptionalFlag = std::optional<bool>;
Q_DECLARE_METATYPE(OptionalFlag)
using ArticleEdit = std::function<void(MyArticleModel &)>;
// Lets a table row carry a function, so that one test body can run with different edits.
Q_DECLARE_METATYPE(ArticleEdit)

static std::unique_ptr<MyVorletModel> makeSite()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto site = std::make_unique<MyVorletModel>(
        newMyVorletRecord(QUuid::createUuid(), u"Notes"_s, {}, u"k51x"_s, now, now, std::nullopt, u"plain"_s));
    // The articles folder has to be there before a test writes a record straight into it.
    QDir().mkpath(site->articlesPath());
    return site;
}

// Builds a post in memory only, with no record on disk; the caller owns it. Creation days fall in
// January 2024 and pin days in February, both at noon UTC, so pinnedDay has to be between 1 and 29
// to give a valid date.
static MyArticleModel *article(const QString &title, int createdDay, std::optional<int> pinnedDay)
{
    MyArticleRecord record;
    record.article.id = QUuid::createUuid();
    record.article.title = title;
    record.article.created = QDateTime(QDate(2024, 1, createdDay), QTime(12, 0), Qt::UTC);
    if (pinnedDay)
        record.own.pinned = QDateTime(QDate(2024, 2, *pinnedDay), QTime(12, 0), Qt::UTC);
    return new MyArticleModel(record);
}

// A post with its text and HTML, written as the record of `site`: what the record holds.
static MyArticleRecord storedPost(const MyVorletModel &site)
{
    MyArticleRecord record;
    record.article.id = QUuid::createUuid();
    record.article.title = u"Walk"_s;
    record.article.content = u"# Walk\n\nThe *long* way round."_s;
    record.article.created = QDateTime(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC);
    record.article.attachments = QStringList{u"map.png"_s};
    record.own.link = u'/' + JSONCoder::encodeUuid(record.article.id) + u'/';
    record.own.contentRendered = u"<h1>Walk</h1>\n<p>The <em>long</em> way round.</p>\n"_s;
    record.own.summary = u"The long way"_s;
    record.own.tags = StringMap{{u"walks"_s, u"Walks"_s}};
    // loadPost() builds the same path from the record's id, so both must change together.
    const QString path = site.articlesPath() + u'/' + JSONCoder::encodeUuid(record.article.id) + u".json"_s;
    // The QVERIFY macros return without a value and cannot be used in a function that returns a
    // record, so a failed write ends the whole run here.
    if (!saveMyArticleRecord(record, path))
        qFatal("The record could not be written.");
    return record;
}

// Another program gives the post's record a new title and text.
static MyArticleRecord changedOutside(const MyArticleModel &post, MyArticleRecord record)
{
    // The record is a copy, so the caller's original stays available for comparison. Only the file
    // changes: the model is not told and still holds the old title until it reads the record
    // again.
    record.article.title = u"Walk in the rain"_s;
    record.article.content = u"# Walk\n\nThe wet way round."_s;
    record.own.contentRendered = u"<h1>Walk</h1>\n<p>The wet way round.</p>\n"_s;
    if (!saveMyArticleRecord(record, post.path()))
        qFatal("The record could not be written.");
    return record;
}

static std::unique_ptr<MyArticleModel> loadPost(MyVorletModel &site, const MyArticleRecord &record)
{
    // The loader hands over a raw pointer, which the unique_ptr takes into ownership; a failed
    // load becomes null, so callers check the post before using it. The tests declare the site
    // first, so that it outlives the post that refers to it.
    Result<MyArticleModel *> loaded =
        loadMyArticle(site.articlesPath() + u'/' + JSONCoder::encodeUuid(record.article.id) + u".json"_s, site, {});
    return std::unique_ptr<MyArticleModel>(loaded ? *loaded : nullptr);
}

// An HTTP proxy on 127.0.0.1 that only notes which hosts the program asked to reach and then
// hangs up, so a fetch from a public gateway leaves the machine for nowhere.
class RecordingProxy final : public QObject
{
public:
    RecordingProxy()
    {
        // No port is given, so the system picks a free one. Listening must therefore come before
        // the proxy is set below, which reads the chosen port from the server.
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // emptied each time.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray line = socket->readLine().trimmed(); // "CONNECT host:443 HTTP/1.1"
                    // The second word of the request line is the target: "CONNECT host:443
                    // HTTP/1.1" gives "host:443". A line without a second word gives an empty
                    // entry instead of failing.
                    m_targets.append(line.split(' ').value(1));
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, m_server.serverPort()));
    }
    // The proxy applies to the whole application, so it is taken away here; otherwise later tests
    // would send their requests to a server that is gone.
    ~RecordingProxy() override { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }
    QByteArrayList targets() const { return m_targets; }

private:
    QTcpServer m_server;
    QByteArrayList m_targets;
};

class TestMyArticleLifecycle final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs before every test function and every data row, and makes any warning a failure. A test
    // that expects a warning has to announce it with ignoreMessage() first.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void composeMakesThePublicFolderOnly()
    {
        LibrarySandbox library;
        auto site = makeSite();
        Result<MyArticleModel *> made = composeMyArticle(*site, u"T"_s, u"C"_s, std::nullopt, std::nullopt,
                                                         QDateTime::currentDateTimeUtc());
        QVERIFY(made);
        std::unique_ptr<MyArticleModel> composed(*made);
        QCOMPARE(composed->fields().link, u'/' + composed->idString() + u'/');
        QVERIFY(QFileInfo(composed->publicBasePath()).isDir());
        // Composing leaves the post without a record on disk; only its public folder exists until
        // a save.
        QVERIFY(!QFile::exists(composed->path()));
        QCOMPARE(composed->fields().articleType, std::optional<ArticleType>(ArticleType::Blog));
    }

    // The site's switch "Prewarm new post on public gateways" decides whether a new article is
    // fetched from the preferred gateway; a record that lacks it counts as switched on.
    void prewarmFollowsTheSiteSwitch_data()
    {
        QTest::addColumn<OptionalFlag>("prewarmNewPost");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("on") << OptionalFlag(true) << true;
        QTest::newRow("absent") << OptionalFlag() << true;
        QTest::newRow("off") << OptionalFlag(false) << false;
    }

    void prewarmFollowsTheSiteSwitch()
    {
        QFETCH(OptionalFlag, prewarmNewPost);
        QFETCH(bool, fetched);
        auto site = makeSite();
        site->update([&](MyVorletRecord &record) { record.prewarmNewPost = prewarmNewPost; });
        std::unique_ptr<MyArticleModel> post(article(u"New"_s, 3, std::nullopt));
        post->setVorlet(site.get());
        RecordingProxy proxy;
        // Capturing starts after the site and post are set up, so in the "off" row, which expects
        // no lines at all, only prewarming could have written one.
        DebugLineCapture lines;
        QCoro::waitFor(prewarmArticle(post.get()));
        QCOMPARE(lines.hasPrefix(u"About to prewarm Notes post: https://"_s), fetched);
        QCOMPARE(!proxy.targets().isEmpty(), fetched);
        if (!fetched) {
            QTest::qWait(50); // nothing follows in the background either
            QVERIFY(lines.lines().isEmpty());
            QVERIFY(proxy.targets().isEmpty());
        }
    }

    void pinnedFirstThenNewest()
    {
        // Pinned posts lead, latest pin first: 5 February before 1 February. The others follow by
        // creation date, 20 January before 1 January. Both pinned posts were created before "new",
        // which shows that a pin outranks the creation date.
        const QStringList expected{u"pinned-late"_s, u"pinned-early"_s, u"new"_s, u"old"_s};
        QList<MyArticleModel *> list{article(u"old"_s, 1, std::nullopt), article(u"pinned-early"_s, 2, 1),
                                     article(u"new"_s, 20, std::nullopt), article(u"pinned-late"_s, 3, 5)};
        sortMyArticles(list);
        QStringList titles;
        for (const MyArticleModel *a : list)
            titles << a->title();
        QCOMPARE(titles, expected);
        qDeleteAll(list);
    }

    void equalPinDatesKeepTheirOrder()
    {
        // Both are pinned on 3 February, and "second" was created later, on 9 January against 1
        // January. It still stays behind, so the creation date does not break a tie between pins;
        // the order they came in does.
        QList<MyArticleModel *> list{article(u"first"_s, 1, 3), article(u"second"_s, 9, 3)};
        sortMyArticles(list);
        QCOMPARE(list[0]->title(), u"first"_s);
        QVERIFY(!isOrderedBefore(list[1], list[0]));
        qDeleteAll(list);
    }

    void toggleSavesBuildsAndKeepsLineEnds()
    {
        LibrarySandbox library;
        auto site = makeSite();
        std::unique_ptr<MyArticleModel> post(article(u"Todo"_s, 1, std::nullopt));
        post->setVorlet(site.get());
        // The Windows line ends are deliberate: toggling must change one character in the brackets
        // and leave every "\r\n" as it is, in memory and in the record.
        post->updateArticle([](ArticleFields &f) { f.content = u"- [ ] a\r\n- [ ] b\r\n"_s; });
        QVERIFY(saveMyArticle(*post).has_value());

        QSignalSpy posted(&NotificationCenter::instance(), &NotificationCenter::posted);
        int builds = 0;
        DebugLineCapture lines;
        toggleToDo(post.get(), u"todo-item-2"_s, [&builds](MyArticleModel *) -> QCoro::Task<Result<>> {
            ++builds;
            co_return Result<>{};
        });
        QCOMPARE(post->content(), u"- [ ] a\r\n- [x] b\r\n"_s);
        QVERIFY(lines.has(u"TODO item toggled and saved for Todo"_s));
        // The text is already changed when toggleToDo() returns, but the notification may come
        // later, so this waits for it with the event loop running. The build count is read only
        // after that.
        QTRY_COMPARE(posted.size(), 1);
        QCOMPARE(posted[0][0].toString(), NotificationName::loadArticle);
        QCOMPARE(builds, 1);
        const Result<MyArticleRecord> stored = loadMyArticleRecord(post->path());
        QVERIFY(stored);
        QCOMPARE(stored->article.content, u"- [ ] a\r\n- [x] b\r\n"_s);

        toggleToDo(post.get(), u"todo-item-3"_s);
        QVERIFY(lines.has(u"TODO item not found for Todo"_s));
        // An id without a number is ignored without a log line. The count therefore stays at two:
        // one line for the toggle and one for the missing third item.
        toggleToDo(post.get(), u"todo-item-x"_s);
        QCOMPARE(lines.lines().size(), 2);
    }

    void aLoadedPostLeavesItsTextOnDisk()
    {
        LibrarySandbox library;
        auto site = makeSite();
        const MyArticleRecord stored = storedPost(*site);
        const std::unique_ptr<MyArticleModel> post = loadPost(*site, stored);
        QVERIFY(post);
        QVERIFY(!post->isBodyLoaded());
        // What the lists, menus and sorting read is there without the text.
        QCOMPARE(post->title(), stored.article.title);
        QCOMPARE(post->created(), stored.article.created);
        QCOMPARE(post->attachments(), stored.article.attachments);
        QCOMPARE(post->summary(), stored.own.summary);
        QCOMPARE(post->tags(), stored.own.tags);
        // A post never comes before itself. The call also runs the comparison used for sorting,
        // and the next check shows that this did not load the text.
        QVERIFY(!isOrderedBefore(post.get(), post.get()));
        QVERIFY(!post->isBodyLoaded());

        QCOMPARE(post->content(), stored.article.content);
        QVERIFY(post->isBodyLoaded());
        QCOMPARE(post->fields().contentRendered, stored.own.contentRendered);
        QCOMPARE(post->record(), stored);
    }

    // A save of a post whose text was never read writes the stored text and HTML back.
    void aSaveKeepsTheTextItNeverRead_data()
    {
        QTest::addColumn<ArticleEdit>("edit");
        QTest::newRow("title") << ArticleEdit([](MyArticleModel &post) {
            post.updateArticle([](ArticleFields &fields) { fields.title = u"Walk, again"_s; });
        });
        QTest::newRow("pinned") << ArticleEdit([](MyArticleModel &post) {
            post.update([](MyArticleFields &fields) { fields.pinned = QDateTime(QDate(2024, 4, 1), QTime(9, 0), Qt::UTC); });
        });
        QTest::newRow("starred") << ArticleEdit([](MyArticleModel &post) {
            post.updateArticle([](ArticleFields &fields) { fields.starred = QDateTime(QDate(2024, 4, 2), QTime(9, 0), Qt::UTC); });
        });
        QTest::newRow("nothing") << ArticleEdit([](MyArticleModel &) {});
    }

    void aSaveKeepsTheTextItNeverRead()
    {
        QFETCH(ArticleEdit, edit);
        LibrarySandbox library;
        auto site = makeSite();
        const MyArticleRecord stored = storedPost(*site);
        const std::unique_ptr<MyArticleModel> post = loadPost(*site, stored);
        QVERIFY(post);
        edit(*post);
        // Starts from the record as it was stored and takes over only the fields the rows can
        // edit. Text, HTML and the rest must come back exactly as first written.
        MyArticleRecord expected = stored;
        expected.article.title = post->title();
        expected.article.starred = post->starred();
        expected.own.pinned = post->pinned();
        QVERIFY(saveMyArticle(*post).has_value());

        // A second model is loaded from disk, because the first could hold the right values even
        // if the file did not.
        const std::unique_ptr<MyArticleModel> reloaded = loadPost(*site, stored);
        QVERIFY(reloaded);
        QCOMPARE(reloaded->record(), expected);
    }

    // The title and text of a post whose text is not in memory are changed in its record by
    // another program; an edit and a save in the app then keep both new fields, never the old
    // title with the new text.
    void aRecordChangedOnDiskIsReadAgainWhole_data()
    {
        QTest::addColumn<ArticleEdit>("edit");
        QTest::newRow("pinned") << ArticleEdit([](MyArticleModel &post) {
            post.update([](MyArticleFields &fields) { fields.pinned = QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC); });
        });
        QTest::newRow("text") << ArticleEdit([](MyArticleModel &post) {
            post.updateArticle([](ArticleFields &fields) { fields.content = u"Mine."_s; });
        });
        // Reading the text is the whole edit here, so the new title and the changed signal checked
        // below can only come from reading the record again.
        QTest::newRow("read-only") << ArticleEdit([](MyArticleModel &post) { (void)post.content(); });
    }

    void aRecordChangedOnDiskIsReadAgainWhole()
    {
        QFETCH(ArticleEdit, edit);
        LibrarySandbox library;
        auto site = makeSite();
        const MyArticleRecord stored = storedPost(*site);
        const std::unique_ptr<MyArticleModel> post = loadPost(*site, stored);
        QVERIFY(post);
        const MyArticleRecord outside = changedOutside(*post, stored);

        QSignalSpy changed(post.get(), &ArticleModel::changed);
        edit(*post);
        QCOMPARE(post->title(), outside.article.title); // the lists show the new title too
        QVERIFY(!changed.isEmpty());
        QVERIFY(saveMyArticle(*post).has_value());
        const Result<MyArticleRecord> saved = loadMyArticleRecord(post->path());
        QVERIFY(saved);
        QCOMPARE(saved->article.title, outside.article.title);
        // In the "text" row this is "Mine." under the title from outside; in the other rows it is
        // the text from outside.
        QCOMPARE(saved->article.content, post->content());
        QCOMPARE(saved->own.pinned, post->pinned());
        QCOMPARE(*saved, post->record());
    }

    // On another thread the changed record is not read in halves: the text stays missing, and no
    // save writes it, until the post's own thread has read the record whole.
    void aChangedRecordAskedForOnAnotherThreadWaitsForItsOwnThread()
    {
        LibrarySandbox library;
        auto site = makeSite();
        const MyArticleRecord stored = storedPost(*site);
        const std::unique_ptr<MyArticleModel> post = loadPost(*site, stored);
        QVERIFY(post);
        const MyArticleRecord outside = changedOutside(*post, stored);

        MyArticleRecord seen;
        bool missing = false;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            seen = post->record();
            missing = post->isBodyMissing();
        }));
        worker->start();
        // Waiting blocks this thread, which is the post's own, so it cannot read the record while
        // the worker looks. It also makes sure the worker has finished writing both variables
        // before they are checked.
        QVERIFY(worker->wait(10'000));
        QVERIFY(missing);
        QCOMPARE(seen.article.content, QString());
        // The event loop runs again here, which gives the post's thread the chance to read the
        // record.
        QTRY_VERIFY(post->isBodyLoaded()); // read whole on the post's thread
        QVERIFY(!post->isBodyMissing());
        QCOMPARE(post->title(), outside.article.title);
        QCOMPARE(post->record(), outside);
    }

    // Text read for a while goes again once nothing asks for it, but only when the record
    // holds it: an edit not yet saved stays.
    void unusedTextGoesOnlyWhenItsRecordHoldsIt()
    {
        using namespace std::chrono_literals;
        LibrarySandbox library;
        auto site = makeSite();
        const MyArticleRecord stored = storedPost(*site);
        const std::unique_ptr<MyArticleModel> post = loadPost(*site, stored);
        QVERIFY(post);
        MyArticleModel::setBodyKeepTime(20ms);
        // The keep time is shared by all posts, so it is set back even when a failed check leaves
        // the test early.
        const auto restore = qScopeGuard([] { MyArticleModel::setBodyKeepTime(30s); });

        QCOMPARE(post->content(), stored.article.content);
        QTRY_VERIFY(!post->isBodyLoaded());

        post->updateArticle([](ArticleFields &fields) { fields.content = u"Edited."_s; });
        // The wait is over seven times the 20 ms keep time, so the text would be gone by now if
        // the unsaved edit did not hold it.
        QTest::qWait(150);
        QVERIFY(post->isBodyLoaded());
        QVERIFY(saveMyArticle(*post).has_value());
        QTRY_VERIFY(!post->isBodyLoaded());
        QCOMPARE(post->content(), u"Edited."_s);

        // As a build hands its changes over and writes the record at its end.
        post->update([](MyArticleFields &fields) { fields.contentRendered = u"<p>Edited.</p>\n"_s; });
        QTest::qWait(150);
        QVERIFY(post->isBodyLoaded());
        // Writes the record directly instead of through saveMyArticle(). The text must still be
        // let go afterwards, and the last check reads the HTML back from the file.
        QVERIFY(saveMyArticleRecord(post->record(), post->path()).has_value());
        QTRY_VERIFY(!post->isBodyLoaded());
        QCOMPARE(post->fields().contentRendered, std::optional<QString>(u"<p>Edited.</p>\n"_s));
    }

    void aRecordThatNoLongerReadsIsNotOverwritten()
    {
        LibrarySandbox library;
        auto site = makeSite();
        const MyArticleRecord stored = storedPost(*site);
        const std::unique_ptr<MyArticleModel> post = loadPost(*site, stored);
        QVERIFY(post);
        {
            // Opening for writing empties the file, and the unfinished JSON replaces the record.
            // The inner block closes the file, so the bytes are on disk before the post tries to
            // read them.
            QFile damaged(post->path());
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            damaged.write("{\"id\":");
        }
        // Must come before the read that causes the warning, since init() would otherwise turn it
        // into a failure. The test also fails if the warning never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^The text of the article could not be read"_s));
        QCOMPARE(post->content(), QString());
        QVERIFY(post->isBodyMissing());
        // With its text missing, the post refuses to be saved; writing it would put an empty text
        // over whatever the file still holds. The bytes are compared below to show that nothing
        // was touched.
        QVERIFY(!saveMyArticle(*post).has_value());
        QFile kept(post->path());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), "{\"id\":"_ba);
    }
};

QTEST_GUILESS_MAIN(TestMyArticleLifecycle)
#include "tst_myarticlelifecycle.moc"
