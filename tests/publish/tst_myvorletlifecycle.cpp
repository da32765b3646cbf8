/*
 * Takes sites through creation, saving, loading and deletion with a fake node in place of a real
 * one, then inspects the folders, the node's keys and the log. Each test declares a LibrarySandbox
 * first, so the folders made by createSite land in a library of its own. Creation does not write
 * the site record, so tests that load sites call saveMyVorlet beforehand. Loading is tried against
 * damaged, misnamed and special files, where one bad entry must not take the others with it.
 */
#include "debuglinecapture.h"
#include "fakenode.h"
#include "librarysandbox.h"

#include <publish/lifecycle/myarticlelifecycle.h>
#include <publish/lifecycle/myvorletlifecycle.h>

#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>

#include <QCoroTask>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Publish;

// Waits for the coroutine to end and passes the template check with a callback that accepts
// anything. The caller owns the returned model and wraps it in a unique_ptr; null means that
// creation failed.
static MyVorletModel *createSite(const std::shared_ptr<FakeNode> &node)
{
    Result<MyVorletModel *> site = QCoro::waitFor(
        createMyVorlet(u"Notes"_s, u"About"_s, u"plain"_s, node, [](MyVorletModel &) { return Result<>{}; }));
    return site ? *site : nullptr;
}

// Lets the error kind be used as a column type in the data-driven tests.
Q_DECLARE_METATYPE(Vorlet::VorletError)

static void writeFile(const QString &path, const QByteArray &bytes)
{
    // The file is closed when the helper returns, so its bytes are on disk before the caller goes
    // on to load them.
    QFile file(path);
    // A failure here leaves only this helper; the calling test is marked as failed but keeps
    // running.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class TestMyVorletLifecycle final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Warnings that a test provokes on purpose must be announced with ignoreMessage before the
    // call that logs them. An announced warning that does not come fails the test as well.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void createMakesKeyFoldersAndKeyCopy()
    {
        LibrarySandbox library;
        auto node = std::make_shared<FakeNode>();
        std::unique_ptr<MyVorletModel> site(createSite(node));
        QVERIFY(site);
        const QString id = site->idString();
        QCOMPARE(site->record().ipns, u"k51"_s + id);
        QVERIFY(node->keys.contains(id));
        // Exactly one key copy is expected, stored under the site's id, the same name the node
        // uses for the key.
        QCOMPARE(node->keychain, QStringList{id});
        for (const QString &folder : {u"My/%1"_s, u"My/%1/Articles"_s, u"My/%1/Drafts"_s,
                                      u"My/%1/Articles/Drafts"_s, u"Public/%1"_s})
            QVERIFY2(QFileInfo(library.root() + u'/' + folder.arg(id)).isDir(), qPrintable(folder));
        QVERIFY(!QFile::exists(site->recordPath())); // the caller saves
        // The optional must hold an empty list: a new site counts as having its articles loaded,
        // not as still waiting for them.
        QCOMPARE(site->articles(), std::optional<QList<MyArticleModel *>>(QList<MyArticleModel *>()));
        QCOMPARE(site->record().created, site->record().updated);
    }

    // A creation that fails after its key was made takes the key and the folders back.
    void failedCreateLeavesNothing_data()
    {
        QTest::addColumn<bool>("publicBlocked");
        QTest::addColumn<VorletError>("kind");
        QTest::newRow("template-missing") << false << VorletError::MissingTemplateError;
        // The callback below refuses the template in this row too, so getting PersistenceError
        // shows that the folder failure ends the creation before the template result counts.
        QTest::newRow("public-folder-not-made") << true << VorletError::PersistenceError;
    }

    void failedCreateLeavesNothing()
    {
        QFETCH(bool, publicBlocked);
        QFETCH(VorletError, kind);
        LibrarySandbox library;
        if (publicBlocked) {
            // A plain file takes the name of the folder, so the folder cannot be made. The
            // resulting warning has to be announced, or init's rule would fail the test.
            writeFile(library.root() + u"/Public"_s, "not a folder"_ba);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Could not create the folder .*/Public$"_s));
        }
        auto node = std::make_shared<FakeNode>();
        // Compared with a snapshot and not with an empty list, so keys the node holds from the
        // start do not matter.
        const QStringList keysBefore = node->keys;
        const Result<MyVorletModel *> site = QCoro::waitFor(createMyVorlet(
            u"Notes"_s, {}, u"gone"_s, node, [](MyVorletModel &) -> Result<> {
                return fail(VorletError::MissingTemplateError, ErrorCode::NotFound, u"no template"_s);
            }));
        QVERIFY(!site);
        QCOMPARE(site.error().kind, kind);
        QVERIFY(!site.error().message.isEmpty());
        QCOMPARE(node->keys, keysBefore);
        QVERIFY(node->keychain.isEmpty());
        QCOMPARE(QDir(library.root() + u"/My"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        // In the blocked row Public is a file, so there is no folder to list.
        if (!publicBlocked)
            QCOMPARE(QDir(library.root() + u"/Public"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     QStringList());
    }

    void createWithoutTemplateCheckMakesNothing()
    {
        // Nothing to check the template with: nothing is made, not even the key.
        LibrarySandbox library;
        auto node = std::make_shared<FakeNode>();
        const QStringList keysBefore = node->keys;
        // The last {} passes no template check at all, which is refused with the same error kind
        // as a check that fails.
        const Result<MyVorletModel *> unchecked = QCoro::waitFor(createMyVorlet(u"Notes"_s, {}, u"plain"_s, node, {}));
        QVERIFY(!unchecked);
        QCOMPARE(unchecked.error().kind, VorletError::MissingTemplateError);
        QCOMPARE(node->keys, keysBefore);
    }

    void savedSiteLoadsWithItsArticlesInOrder()
    {
        LibrarySandbox library;
        auto node = std::make_shared<FakeNode>();
        std::unique_ptr<MyVorletModel> site(createSite(node));
        QVERIFY(saveMyVorlet(*site).has_value());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QStringList ids;
        // Saved out of date order, so the expected A1, A2, A3 can only come from sorting by date,
        // newest first. The ids follow the saving order: ids[0] is A3, ids[1] is A1 and ids[2] is
        // A2.
        for (int age : {3, 1, 2}) {
            Result<MyArticleModel *> article = composeMyArticle(*site, u"A%1"_s.arg(age), u"text"_s,
                                                                std::nullopt, std::nullopt, now.addDays(-age));
            QVERIFY(article);
            QVERIFY(saveMyArticle(**article).has_value());
            ids << (*article)->idString();
            // composeMyArticle leaves the model to the caller. What the load returns later is read
            // from the files.
            delete *article;
        }
        // Entries that are no articles, or whose name does not match their record, are left out,
        // each with a log line naming the file and the reason.
        const QString articles = site->articlesPath();
        writeFile(articles + u"/.DS_Store"_s, "x");
        // A well-formed id as file name, but the copied record inside belongs to A3. The copy must
        // be skipped while A3 still loads once from its own file.
        const QString stray = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".json"_s;
        QFile::copy(articles + u'/' + ids[0] + u".json"_s, articles + u'/' + stray);
        // A2 loses its .json suffix and is still expected in the titles, with no warning: the part
        // of the name before the suffix has to match the record, the suffix does not.
        QFile::rename(articles + u'/' + ids[2] + u".json"_s, articles + u'/' + ids[2] + u".txt"_s);
        writeFile(articles + u"/broken.json"_s, "{");
        // The paths are escaped because characters such as the dot would otherwise act as regular
        // expression syntax.
        for (const QString &skipped : QStringList{u"/.DS_Store - The file is not an article record."_s,
                                       u'/' + stray + u" - The article record does not belong to its file."_s,
                                       u"/broken.json - The file is not an article record."_s})
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Article skipped: "_s + QRegularExpression::escape(articles + skipped)));

        DebugLineCapture lines;
        Result<MyVorletModel *> loaded = loadMyVorlet(site->basePath());
        QVERIFY(loaded);
        std::unique_ptr<MyVorletModel> copy(*loaded);
        QCOMPARE(copy->id(), site->id());
        QCOMPARE(copy->record().ipns, site->record().ipns);
        QCOMPARE(copy->record().templateName, u"plain"_s);
        QStringList titles;
        for (const MyArticleModel *article : copy->articles().value()) {
            titles << article->title();
            QVERIFY(!article->isBodyLoaded()); // read again when asked for
        }
        QCOMPARE(titles, (QStringList{u"A1"_s, u"A2"_s, u"A3"_s}));
        // Asking for the content reads the body that the load left out.
        QCOMPARE(copy->articles()->constFirst()->content(), u"text"_s);
        QVERIFY(lines.has(u"Loading Vorlet Notes drafts from 0 directories"_s));
    }

    void damagedSitesAreLoggedAndTheOthersLoad()
    {
        LibrarySandbox library;
        auto node = std::make_shared<FakeNode>();
        std::unique_ptr<MyVorletModel> good(createSite(node));
        std::unique_ptr<MyVorletModel> broken(createSite(node));
        std::unique_ptr<MyVorletModel> noArticles(createSite(node));
        for (MyVorletModel *site : {good.get(), broken.get(), noArticles.get()})
            QVERIFY(saveMyVorlet(*site).has_value());
        // Two kinds of damage with different results: an unreadable record drops the whole site,
        // while a missing Articles folder counts as an empty one and the site still loads.
        writeFile(broken->recordPath(), "{ not json");
        QVERIFY(QDir(noArticles->articlesPath()).removeRecursively());

        DebugLineCapture lines;
        // The site id in each pattern ties the warning to the right site; a warning about another
        // one would still fail the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Site not loaded: .*"_s + broken->idString() + u".*"_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Folder missing, taken as empty: .*"_s
                                                              + noArticles->idString() + u"/Articles"_s));
        QList<MyVorletModel *> sites = loadMyVorlets(MyVorletModel::myRootPath());
        QStringList loaded;
        for (MyVorletModel *site : sites)
            loaded << site->idString();
        // The caller owns the loaded models. Their ids are copied out first and the checks come
        // afterwards, because a failed check returns at once and would leak the models.
        qDeleteAll(sites);
        QCOMPARE(loaded.size(), 2);
        QVERIFY(loaded.contains(good->idString()));
        QVERIFY(loaded.contains(noArticles->idString()));
        QVERIFY(QFile::exists(broken->recordPath())); // nothing is deleted
    }

    void specialFilesAreRefusedUnopened_data()
    {
        QTest::addColumn<QString>("file"); // in the site's folder
        QTest::addColumn<bool>("siteLoads");
        // Only the site's own record is essential: without it the site is dropped, while the other
        // rows lose just the one file.
        QTest::newRow("site-record") << u"vorlet.json"_s << false;
        QTest::newRow("article-record") << u"Articles/%1.json"_s.arg(JSONCoder::encodeUuid(QUuid::createUuid()))
                                        << true;
        QTest::newRow("avatar") << u"avatar.png"_s << true;
        QTest::newRow("operation-record") << u"ops.json"_s << true;
    }

    // A FIFO in the library would make a reader wait for a writer for ever: it is refused
    // without being opened. A watchdog stands in as the writer should the load wait anyway.
    void specialFilesAreRefusedUnopened()
    {
        QFETCH(QString, file);
        QFETCH(bool, siteLoads);
        LibrarySandbox library;
        auto node = std::make_shared<FakeNode>();
        std::unique_ptr<MyVorletModel> site(createSite(node));
        QVERIFY(saveMyVorlet(*site).has_value());
        const QString fifo = site->basePath() + u'/' + file;
        // mkfifo fails if the path exists, and saving has already written vorlet.json. For files
        // that are not there the removal does nothing.
        QFile::remove(fifo);
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

        // Shared between the test and the watchdog thread, hence atomic.
        std::atomic<bool> done = false;
        std::atomic<bool> unblocked = false;
        // Gives the load 100 x 50 ms = 5 seconds. After that it records the hang and briefly opens
        // the writing end: O_NONBLOCK makes this succeed only if a reader is waiting, and closing
        // it gives that reader an end of file, so the test fails instead of hanging.
        std::thread watchdog([&] {
            for (int i = 0; i < 100 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (done)
                return;
            unblocked = true;
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        });
        // The avatar and operation record rows announce nothing, so a warning about either of them
        // fails the test.
        if (siteLoads && file.startsWith(u"Articles/"_s))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Article skipped: .*is not a file that can be read"_s));
        if (!siteLoads)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Site not loaded: .*is not a file that can be read"_s));
        DebugLineCapture lines;
        QList<MyVorletModel *> sites = loadMyVorlets(MyVorletModel::myRootPath());
        // Stop and join the watchdog before the first check. A failed check returns from the
        // function, and destroying a thread that is still joinable ends the whole program.
        done = true;
        watchdog.join();
        QVERIFY(!unblocked);
        QCOMPARE(sites.size(), siteLoads ? 1 : 0);
        qDeleteAll(sites);
    }

    void deleteCompletesWhenThePublicFolderIsGone()
    {
        LibrarySandbox library;
        auto node = std::make_shared<FakeNode>();
        std::unique_ptr<MyVorletModel> site(createSite(node));
        QVERIFY(saveMyVorlet(*site).has_value());
        // The public folder is already gone, so deletion has to treat a missing folder as done and
        // still remove the site's own folder and key.
        QVERIFY(QDir(site->publicBasePath()).removeRecursively());
        QVERIFY(deleteMyVorlet(*site, node).has_value());
        QVERIFY(!QFileInfo::exists(site->basePath()));
        // Polled because the key may leave the node only after deleteMyVorlet has returned, once
        // the event loop runs.
        QTRY_VERIFY(!node->keys.contains(site->idString()));
    }

    void opsAreReadBack()
    {
        LibrarySandbox library;
        auto node = std::make_shared<FakeNode>();
        std::unique_ptr<MyVorletModel> site(createSite(node));
        writeFile(site->basePath() + u"/ops.json"_s, R"({"A-video-thumbnail-v.mp4": 700000000})"_ba);
        loadOps(*site);
        QCOMPARE(site->ops().keys(), QStringList{u"A-video-thumbnail-v.mp4"_s});
        // Times are stored as seconds since the start of 2001 in UTC, not since 1970: 700000000
        // stands for 8 March 2023, 20:26:40.
        QCOMPARE(site->ops().first(), QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).addSecs(700000000));

        // Valid JSON, but the time is text where a number is needed, so the whole file is refused.
        writeFile(site->basePath() + u"/ops.json"_s, R"({"B": "soon"})"_ba);
        DebugLineCapture lines;
        loadOps(*site);
        QCOMPARE(site->ops().size(), 1); // kept as it was
        // The failure is expected as a debug line; a warning would break init's rule.
        QVERIFY(lines.hasPrefix(u"failed to load ops from file: "_s));
    }
};

// No window system is needed; the core application supplies the event loop for waitFor and the
// polling checks.
QTEST_GUILESS_MAIN(TestMyVorletLifecycle)
#include "tst_myvorletlifecycle.moc"
