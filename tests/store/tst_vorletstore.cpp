// The central store over a library on disk: the load with its archived split and count lines,
// the setting defaults, a library that cannot be read, reloads, the selection with its lists
// and titles, read marks, the menu state, and the order and selection after a restart (read
// back by a second process).

#include "store/librarystoreservices.h"
#include "storefixture.h"

#include <store/followedvorlet.h>
#include <store/shell/keyboardshortcuthelper.h>
#include <store/standinfollowedvorlet.h>

#include <model/myarticlemodel.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <platform/keychainhelper.h>
#include <sitebuild/articlebuild.h>

#include <QJsonDocument>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Store;
using namespace StoreFixture;

// Only its presence counts: main() checks that it is set and never reads the value. Without it the
// child process would run the whole suite again instead of printing its store.
static const char childEnvironment[] = "VORLET_STORE_TEST_CHILD";

// A negative argument gives a time ahead of now: ago(-3600) is one hour in the future, which the
// test of today's articles uses.
static QDateTime ago(qint64 seconds)
{
    return QDateTime::currentDateTimeUtc().addSecs(-seconds);
}

// Returns the first match, or null when no site has the name. selectionListsAndTitles relies on
// the null to go on from the own sites to the followed ones.
template<typename Site>
static Site *named(const QList<Site *> &sites, const QString &name)
{
    for (Site *site : sites) {
        if (site->name() == name)
            return site;
    }
    return nullptr;
}

// No list and an empty list both come out as an empty list here, so a test that must tell them
// apart has to check has_value() as well.
static QStringList titles(const std::optional<QList<ArticleModel *>> &articles)
{
    QStringList list;
    for (const ArticleModel *article : articles.value_or(QList<ArticleModel *>()))
        list.append(article->title());
    return list;
}

// A file that cannot be opened reads as empty bytes, so callers cannot tell it from an empty file.
static QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The store as a second start of the application sees it: a new process on the same settings
// and library prints its own sites in order, the selection, the title and the subtitle.
static QJsonObject restartedStore(const QString &program = QCoreApplication::applicationFilePath())
{
    // QSettings writes its changes out later on its own. The child reads what is stored, so
    // changes still held in this process have to be flushed before it starts.
    QSettings().sync();
    QProcess child;
    // setProcessEnvironment replaces the whole environment, so the child gets a copy of the
    // current one with the one variable added. That keeps everything else it inherits the same as
    // here.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(childEnvironment), u"1"_s);
    child.setProcessEnvironment(env);
    child.start(program, {});
    const bool finished = child.waitForFinished(120'000);
    const QByteArray output = child.readAllStandardOutput();
    // Exit code 2 from runChild, for a store that did not load, ends here too. The caller then
    // gets an empty object, whose missing values read as empty strings, so a test that expects
    // empty values must first check that the object is not empty.
    if (!finished || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        qWarning().noquote() << "the restarted store did not answer:" << (finished ? child.exitStatus() : -1)
                             << child.exitCode() << child.errorString() << QString::fromLocal8Bit(output)
                             << QString::fromLocal8Bit(child.readAllStandardError());
        if (!finished)
            child.kill();
        return {};
    }
    // Only the last line is taken as the answer, so anything printed before it does no harm.
    // Trimming first matters: "log\n{...}\n" becomes two lines with the JSON at index 1, while
    // untrimmed it would end in an empty third one. Empty output gives one empty line, which
    // parses to an empty object.
    const QList<QByteArray> lines = output.trimmed().split('\n');
    return QJsonDocument::fromJson(lines.value(lines.size() - 1)).object();
}

// The child's side of restartedStore: exit code 0 with one line of JSON, or 2 when the store does
// not load. It makes no sandbox and writes no site, so what it reports comes from the settings and
// library that the parent left.
static int runChild(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    startTestCase();
    VorletStore store(StoreTest::libraryStoreServices());
    if (!waitLoaded(store))
        return 2;
    // The subtitle changes once the queued steps have run, from "1 article" to the ipns address
    // for an own site. The restart tests expect the later text.
    settle();
    // No selection is reported as an empty string and no article list as an empty array, so the
    // parent compares plain values.
    QJsonObject result{{u"order"_s, QJsonArray::fromStringList(names(store.myVorlets()))},
                       {u"selected"_s, store.selectedView() ? store.selectedView()->description() : QString()},
                       {u"title"_s, store.navigationTitle()},
                       {u"subtitle"_s, store.navigationSubtitle()},
                       {u"articles"_s, QJsonArray::fromStringList(titles(store.selectedArticleList()))}};
    // The compact form has no line breaks, which the parent needs because it parses only the last
    // line of the output.
    std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputs("\n", stdout);
    // The line leaves the process before the store and the application are destroyed. If that
    // teardown fails, the parent sees the bad exit status and still has the output to print.
    std::fflush(stdout);
    return 0;
}

// `load`, handing every site it made to `counted` on the loading thread.
template<typename Site>
static std::function<Result<Site *>(const QString &)> countedLoader(std::function<Result<Site *>(const QString &)> load,
                                                                    std::function<void(QObject *)> counted)
{
    // Both functions are captured by value because the loader runs long after countedLoader has
    // returned, and may run after the store is gone.
    return [load, counted](const QString &folder) {
        Result<Site *> site = load(folder);
        // A failed load or a null site is not counted, and the result goes on to the store
        // unchanged either way.
        if (site && *site)
            counted(*site);
        return site;
    };
}

class TestVorletStore final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { startTestCase(); }
    // Qt Test runs this before each test function and again for each data row, while initTestCase
    // runs once for the whole class.
    void init() { startTest(); }

    void loadsOwnFollowedAndArchivedSites()
    {
        // Declared before the store and so destroyed after it.
        LibrarySandbox library;
        writeOwnSite(library.root(), u"Absent Mark"_s, std::nullopt);
        writeOwnSite(library.root(), u"Archived"_s, true);
        writeOwnSite(library.root(), u"Current"_s, false);
        // A folder without a record and a plain file lie beside the three sites. The folder counts
        // as found but is not loaded; the file is not even counted.
        QDir().mkpath(library.root() + u"/My/not-a-site"_s);
        QFile plain(library.root() + u"/My/notes.txt"_s);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        writeFollowedSite(library.root(), u"Friend"_s);
        writeFollowedSite(library.root(), u"Old Friend"_s, true);
        writeFollowedSite(library.root(), u"Unmarked Friend"_s, std::nullopt);
        // This folder has the name of a site but holds no record. Its name is kept because the
        // alert must mention it.
        const QString recordless = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        QDir().mkpath(library.root() + u"/Following/"_s + recordless);

        // The lambdas below hold these lists by reference, so they are declared before the store
        // and outlive it.
        QList<QStringList> linked;
        QList<QStringList> served;
        QList<QStringList> followedLinked;
        StoreServices services = StoreTest::libraryStoreServices();
        // The names are copied at the moment of the call, so each entry shows the list as it was
        // then, whatever happens to the sites later.
        services.linkModelMyVorlets = [&](const QList<MyVorletModel *> &sites) { linked.append(names(sites)); };
        services.apiUpdateMyVorlets = [&](const QList<MyVorletModel *> &sites) { served.append(names(sites)); };
        services.linkModelFollowingVorlets = [&](const QList<FollowedVorlet *> &sites) {
            followedLinked.append(names(sites));
        };
        int keyManagerReloads = 0;
        // The notification center is shared by the whole process. The context ends the connection
        // when the test returns; without it a later notification would write to a counter that no
        // longer exists.
        QObject context;
        connect(&NotificationCenter::instance(), &NotificationCenter::posted, &context,
                [&](const QString &name) { keyManagerReloads += name == NotificationName::keyManagerReloadUI; });

        // Capturing has to begin before the store is constructed, since the constructor starts the
        // load that writes these lines.
        LogCapture log("VorletStore");
        VorletStore store(services);
        QVERIFY(waitLoaded(store));
        settle();

        // No order was saved for these sites, so the test sorts the names instead of relying on
        // the order in which they were loaded.
        QStringList own = names(store.myVorlets());
        own.sort();
        QCOMPARE(own, (QStringList{u"Absent Mark"_s, u"Current"_s}));
        QCOMPARE(names(store.myArchivedVorlets()), QStringList{u"Archived"_s});
        QStringList followed = names(store.followingVorlets());
        followed.sort();
        QCOMPARE(followed, (QStringList{u"Friend"_s, u"Unmarked Friend"_s}));
        QCOMPARE(names(store.followingArchivedVorlets()), QStringList{u"Old Friend"_s});
        // The two loaded counts differ in kind. Of the 4 own folders the one without a record
        // drops out, and the 3 loaded include the archived site. Of the 4 followed folders one has
        // no record and one site is archived, and the line says 2, so archived sites are not in
        // that count.
        QCOMPARE(log.lines(), (QStringList{u"Loading from vorlet repo"_s, u"Found 4 my vorlets in repo"_s,
                                           u"Loaded 3 my vorlets"_s, u"Found 4 following vorlets in repo"_s,
                                           u"Loaded 2 following vorlets"_s}));

        // The observers heard of the lists the store ended with, one turn after each change.
        QVERIFY(!linked.isEmpty());
        QCOMPARE(linked.last(), names(store.myVorlets()));
        QCOMPARE(served.last(), names(store.myVorlets()));
        QCOMPARE(followedLinked.last(), names(store.followingVorlets()));
        QVERIFY(keyManagerReloads >= 1);
        // The site folder without a record is told, the folders that are no site are not.
        QVERIFY(store.isShowingAlert());
        QCOMPARE(store.alertTitle(), u"Some Items Could Not Be Loaded"_s);
        QVERIFY2(store.alertMessage().contains(recordless), qPrintable(store.alertMessage()));
        QVERIFY(!store.alertMessage().contains(u"not-a-site"_s));
        QCOMPARE(store.navigationTitle(), u"Vorlet"_s);
    }

    // A damaged article record is left out and told once per run: a second load of the same
    // library says nothing more.
    void damagedRecordsAreToldOnce()
    {
        LibrarySandbox library;
        const QUuid own = writeOwnSite(library.root(), u"Mine"_s, false, {{u"Kept"_s, QDateTime::currentDateTimeUtc(), {}, {}}});
        const QString ownBroken = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u".json"_s;
        {
            // The record breaks off in the middle of its JSON. The inner scope closes the file, so
            // the bytes are on disk before a store reads them.
            QFile file(myFolder(library.root(), own) + u"/Articles/"_s + ownBroken);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"id\": ");
        }
        // The expectation must be set before the constructor starts the load. It covers one
        // message, and the test fails if that message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Article skipped: "_s));
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        QCOMPARE(store.myVorlets().first()->articles()->size(), 1);
        QVERIFY(store.isShowingAlert());
        QCOMPARE(store.alertTitle(), u"Some Items Could Not Be Loaded"_s);
        // The alert has to name both the damaged file and the site it belongs to.
        QVERIFY2(store.alertMessage().contains(ownBroken) && store.alertMessage().contains(u"Mine"_s),
                 qPrintable(store.alertMessage()));
        // Cleared so that the last check shows whether the second load raises the alert again.
        store.setIsShowingAlert(false);
        // The warning is expected a second time: each load logs the skipped article, and only the
        // alert is held back on the repeat.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Article skipped: "_s));
        QVERIFY(QCoro::waitFor(store.load()).has_value());
        QVERIFY(!store.isShowingAlert());
    }

    // The site record holds no credential: the loaded site gets it from the secret store.
    void credentialsComeFromTheSecretStore()
    {
        LibrarySandbox library;
        const QUuid id = writeOwnSite(library.root(), u"Counted"_s);
        // The key is set on this copy in memory and handed to storeCredentials. The test does not
        // write the record file again, and the file is then checked for the secret.
        Result<MyVorletRecord> record = loadMyVorletRecord(myFolder(library.root(), id) + u"/vorlet.json"_s);
        QVERIFY(record);
        record->plausibleAPIKey = u"analytics-secret"_s;
        QVERIFY(storeCredentials(*record));
        const QString account = credentialAccount(id, u"plausibleAPIKey"_s);
        // Polled for up to ten seconds, so that the store is not built before the secret can be
        // found.
        QVERIFY(QTest::qWaitFor([&] { return KeychainHelper::shared().exists(account); }, 10'000));
        QVERIFY(!readFile(myFolder(library.root(), id) + u"/vorlet.json"_s).contains("analytics-secret"));

        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        QCOMPARE(store.myVorlets().constFirst()->record().plausibleAPIKey, u"analytics-secret"_s);
        // A credential that was never stored stays unset and is no error for the load.
        QVERIFY(!store.myVorlets().constFirst()->record().nodewardAPIKey);
        (void)KeychainHelper::shared().remove(account);
    }

    void emptyLibraryLoadsFourEmptyLists()
    {
        LibrarySandbox library;
        LogCapture log("VorletStore");
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        QVERIFY(store.myVorlets().isEmpty() && store.myArchivedVorlets().isEmpty());
        QVERIFY(store.followingVorlets().isEmpty() && store.followingArchivedVorlets().isEmpty());
        // Zero sites is an ordinary load: the same five lines appear in the same order, with both
        // found and both loaded counts at 0.
        QCOMPARE(log.lines(), (QStringList{u"Loading from vorlet repo"_s, u"Found 0 my vorlets in repo"_s,
                                           u"Loaded 0 my vorlets"_s, u"Found 0 following vorlets in repo"_s,
                                           u"Loaded 0 following vorlets"_s}));
        QVERIFY(QFileInfo(library.root() + u"/Following"_s).isDir());
    }

    // An invalid QVariant in the stored column means that the key is left unset. Qt Test pairs
    // these rows with settingDefaults by name, so the two must be renamed together.
    void settingDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("chain-id-missing") << VorletStore::ethereumChainIdKey << QVariant() << QVariant(1);
        QTest::newRow("chain-id-kept") << VorletStore::ethereumChainIdKey << QVariant(11155111) << QVariant(11155111);
        QTest::newRow("gateway-index-missing") << VorletStore::publicGatewayIndexKey << QVariant() << QVariant(0);
        QTest::newRow("gateway-index-kept") << VorletStore::publicGatewayIndexKey << QVariant(2) << QVariant(2);
        // The default fills in only a missing key. A value of another type is neither checked nor
        // replaced.
        QTest::newRow("any-value-kept") << VorletStore::ethereumChainIdKey << QVariant(u"text"_s)
                                        << QVariant(u"text"_s);
    }

    // A store closed while its sites still load: the sites that arrive afterwards are deleted,
    // none is left behind, and the workers ending meanwhile touch nothing of the store.
    void closedWhileLoadingLeavesNoSite_data()
    {
        // The time each loader waits before it reports a site. With 0 the store is closed right
        // after its construction; with 40 the test first waits until a site has been made.
        QTest::addColumn<int>("loadMs");
        QTest::newRow("closed while listing") << 0;
        QTest::newRow("closed while the sites load") << 40;
    }

    void closedWhileLoadingLeavesNoSite()
    {
        QFETCH(int, loadMs);
        LibrarySandbox library;
        for (const QString &name : {u"A"_s, u"B"_s, u"C"_s})
            writeOwnSite(library.root(), name);
        writeFollowedSite(library.root(), u"Friend"_s);
        // The counters are shared because loads can outlast the store and the round that started
        // them, and atomic because the loaders count on worker threads.
        auto made = std::make_shared<std::atomic<int>>(0);
        auto alive = std::make_shared<std::atomic<int>>(0);
        const auto counted = [made, alive, loadMs](QObject *site) {
            // The wait comes before the counting, so the site exists but is not yet handed to the
            // store while the thread sleeps. This widens the time in which the store can be closed
            // under a running load.
            QThread::msleep(loadMs);
            ++*made;
            ++*alive;
            // The connection has no context object, so the lambda runs directly in whichever
            // thread destroys the site. It holds its own reference to the counter, which is
            // therefore still there at that point.
            QObject::connect(site, &QObject::destroyed, [alive] { --*alive; });
        };
        for (int round = 0; round < 10; ++round) {
            StoreServices services = StoreTest::libraryStoreServices();
            // The original loader is passed by value, so it is copied before the assignment
            // replaces it. The wrapper calls that copy and not itself.
            services.loadMyVorlet = countedLoader(services.loadMyVorlet, counted);
            services.loadFollowingVorlet = countedLoader(services.loadFollowingVorlet, counted);
            auto store = std::make_unique<VorletStore>(std::move(services));
            if (loadMs > 0)
                QTRY_VERIFY(*made > 0);
            store.reset();
        }
        // First the workers end, so no new site can appear. The check after it keeps the event
        // loop running, which lets deletions that are still queued take place before the count has
        // to be 0.
        QThreadPool::globalInstance()->waitForDone();
        QTRY_COMPARE(alive->load(), 0);
        // A count of 0 living sites would also hold if none had ever been made, so the slower row
        // proves that there were some.
        if (loadMs > 0)
            QVERIFY(*made > 0);
    }

    // A store torn down right after its load, over and over: with its selection restored and
    // the credentials read from the secret store, before or after its queued steps have run.
    // Its sites and their articles go with it, and nothing that still runs touches them.
    void tornDownRightAfterItsLoad_data()
    {
        QTest::addColumn<bool>("settled");
        QTest::newRow("at once") << false;
        QTest::newRow("after its queued steps") << true;
    }

    void tornDownRightAfterItsLoad()
    {
        QFETCH(bool, settled);
        LibrarySandbox library;
        const QUuid own = writeOwnSite(library.root(), u"Journal"_s, false, {{u"Post"_s, ago(86400), {}, {}}});
        writeOwnSite(library.root(), u"Old"_s, true);
        writeFollowedSite(library.root(), u"Friend"_s, false, {{u"Their Post"_s, ago(3600), {}, {}}});
        // Written before the store is built, so that its load restores this selection. The
        // explicit QString is needed where string concatenation yields a builder expression, which
        // cannot be stored as a QVariant.
        QSettings().setValue(VorletStore::lastSelectedViewKey, QString(u"myVorlet:"_s + JSONCoder::encodeUuid(own)));
        for (int round = 0; round < 15; ++round) {
            auto store = std::make_unique<VorletStore>(StoreTest::libraryStoreServices());
            QVERIFY(waitLoaded(*store));
            // Without a selection the title would be "Vorlet", so this proves that the selection
            // was restored. The article list read below exists only in that case.
            QCOMPARE(store->navigationTitle(), u"Journal"_s);
            // In the other row the queued steps are still waiting when the store is destroyed.
            if (settled)
                settle();
            // A QPointer turns null when its object is destroyed. The check right after the reset,
            // with no event loop in between, therefore requires the sites and articles to be
            // deleted at once and not later.
            const QPointer<MyVorletModel> site = store->myVorlets().constFirst();
            const QPointer<FollowedVorlet> followed = store->followingVorlets().constFirst();
            const QPointer<ArticleModel> article = store->selectedArticleList()->constFirst();
            store.reset();
            QVERIFY(!site && !followed && !article);
            // Runs whatever the destroyed store left in the event queue, so that a step still
            // touching it would show up in this round.
            settle();
        }
    }

    void settingDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, expected);
        LibrarySandbox library;
        // An invalid value stands for a key that was never stored, so the settings are left alone.
        if (stored.isValid())
            QSettings().setValue(key, stored);
        VorletStore store(StoreTest::libraryStoreServices());
        // Checked before waiting for the load: the default has to be there as soon as the
        // constructor returns.
        QCOMPARE(QSettings().value(key), expected);
        QVERIFY(waitLoaded(store));
    }

    // A library that cannot be read leaves a working store with empty lists and the reason in
    // its alert, not a half-started one.
    void unreadableLibraryShowsTheAlert()
    {
        LibrarySandbox library;
        writeOwnSite(library.root(), u"Unreached"_s);
        // A selection that needs no site is saved beforehand, to show that a failed load does not
        // restore it either.
        QSettings().setValue(VorletStore::lastSelectedViewKey, u"today"_s);
        StoreServices services = StoreTest::libraryStoreServices();
        // This folder does not exist, so listing the own sites fails although the library holds
        // one. The return type is spelled out because the concatenation may yield a string builder
        // that refers to a temporary.
        services.myRootPath = [&library]() -> QString { return library.root() + u"/My/missing"_s; };
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Error when accessing vorlet repo: "_s));
        VorletStore store(services, {50, 50, 50});
        // Loaded means finished, not successful: the wait ends with true for a failed load as
        // well.
        QVERIFY(waitLoaded(store));
        QVERIFY(store.isShowingAlert());
        QVERIFY(store.alertMessage().startsWith(VorletStore::loadFailurePrefix));
        // The message must be longer than the prefix, so a reason follows it.
        QVERIFY(store.alertMessage().size() > VorletStore::loadFailurePrefix.size());
        QVERIFY(!store.alertTitle().isEmpty());
        QVERIFY(store.myVorlets().isEmpty());
        QVERIFY(!store.selectedView());
        // Still usable: its jobs run over the empty lists, and a load of a good library works.
        QTest::qWait(120);
        // The services are changed on the store itself, so the next load() uses the good root.
        store.services().myRootPath = [] { return MyVorletModel::myRootPath(); };
        QVERIFY(QCoro::waitFor(store.load()).has_value());
        QCOMPARE(names(store.myVorlets()), QStringList{u"Unreached"_s});
    }

    void reloadReplacesTheLists()
    {
        LibrarySandbox first;
        writeOwnSite(first.root(), u"First"_s);
        QList<QStringList> linked;
        StoreServices services = StoreTest::libraryStoreServices();
        services.linkModelMyVorlets = [&](const QList<MyVorletModel *> &sites) { linked.append(names(sites)); };
        VorletStore store(services);
        QVERIFY(waitLoaded(store));
        // This selection is bound to no site, so it can stay valid while both lists are replaced.
        store.setSelectedView(VorletDetailViewType::starred());

        // The store is not told about the second library. The new sandbox is enough, which shows
        // that the root folder is looked up again at each load.
        LibrarySandbox second;
        writeOwnSite(second.root(), u"Second"_s);
        writeFollowedSite(second.root(), u"Followed There"_s);
        QVERIFY(QCoro::waitFor(store.load()).has_value());
        // The observers are called one turn after the change, so the last entry in linked is the
        // new list only after this.
        settle();
        QCOMPARE(names(store.myVorlets()), QStringList{u"Second"_s});
        QCOMPARE(names(store.followingVorlets()), QStringList{u"Followed There"_s});
        QCOMPARE(linked.last(), QStringList{u"Second"_s});
        QCOMPARE(store.selectedView()->kind(), VorletDetailViewType::Kind::starred); // left alone
    }

    // The selection column holds a word for one of the three collected lists, or else the name of
    // a site. An empty one stands for no selection.
    void selectionListsAndTitles_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<QStringList>("articles");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("laterSubtitle"); // once the queued step has run
        QTest::newRow("none") << QString() << QStringList() << u"Vorlet"_s << QString() << QString();
        // Articles are listed with the newest first. The count is shown at first and is replaced
        // by the shortened address once the queued step has run.
        QTest::newRow("own-site") << u"Journal"_s << QStringList{u"Newer"_s, u"Older"_s} << u"Journal"_s
                                  << u"2 articles"_s << u"ipns://k51...wxyz"_s;
        // The address shows the start and the end of the name around three dots. The name "abc" is
        // so short that both parts are the whole of it, which gives "abc...abc".
        QTest::newRow("own-site-without-articles") << u"Empty"_s << QStringList() << u"Empty"_s
                                                   << u"No articles"_s << u"ipns://abc...abc"_s;
        // "Fresh" and "Starred Old" have no read date and make up the 2 unread; "Read" has one.
        // The queued step leaves a followed site with an empty subtitle, as it has no own address
        // to show.
        QTest::newRow("followed-site") << u"Friend"_s << QStringList{u"Fresh"_s, u"Read"_s, u"Starred Old"_s}
                                       << u"Friend"_s << u"2 unread \u00B7 3 total"_s << QString();
        // The ages are 60, 3600 and 7200 seconds. "Older" at 3 days and "Starred Old" at 9 days
        // fall outside, and "Archived Post" is left out although it is only 10 seconds old,
        // because its site is archived.
        QTest::newRow("today") << u"today"_s << QStringList{u"Fresh"_s, u"Newer"_s, u"Read"_s} << u"Today"_s
                               << u"3 fetched today"_s << QString();
        // Own articles carry no read date in this library either, yet they are not listed: only
        // followed articles count as unread.
        QTest::newRow("unread") << u"unread"_s << QStringList{u"Fresh"_s, u"Starred Old"_s} << u"Unread"_s
                                << u"2 unread"_s << QString();
        // One article comes from an own site and one from a followed site. "Archived Post" is
        // starred too but stays out with its archived site.
        QTest::newRow("starred") << u"starred"_s << QStringList{u"Older"_s, u"Starred Old"_s} << u"Starred"_s
                                 << u"2 starred"_s << QString();
    }

    void selectionListsAndTitles()
    {
        QFETCH(QString, selection);
        QFETCH(QStringList, articles);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, laterSubtitle);
        LibrarySandbox library;
        // Each article is given as its title, its date, the date it was starred and the date it
        // was read; empty braces mean that it was not.
        writeOwnSite(library.root(), u"Journal"_s, false,
                     {{u"Older"_s, ago(3 * 86400), ago(60), {}}, {u"Newer"_s, ago(3600), {}, {}}});
        writeOwnSite(library.root(), u"Empty"_s, false, {}, u"abc"_s);
        writeOwnSite(library.root(), u"Hidden Archive"_s, true, {{u"Archived Post"_s, ago(10), ago(10), {}}});
        writeFollowedSite(library.root(), u"Friend"_s, false,
                          {{u"Fresh"_s, ago(60), {}, {}},
                           {u"Read"_s, ago(7200), {}, ago(30)},
                           {u"Starred Old"_s, ago(9 * 86400), ago(3600), {}}});
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));

        // The words are tried first, then own sites, then followed ones. An empty selection
        // matches no site and leaves the view unset.
        std::optional<VorletDetailViewType> view;
        if (selection == u"today"_s)
            view = VorletDetailViewType::today();
        else if (selection == u"unread"_s)
            view = VorletDetailViewType::unread();
        else if (selection == u"starred"_s)
            view = VorletDetailViewType::starred();
        else if (MyVorletModel *site = named(store.myVorlets(), selection))
            view = VorletDetailViewType::myVorlet(site);
        else if (FollowedVorlet *site = named(store.followingVorlets(), selection))
            view = VorletDetailViewType::followingVorlet(site);
        if (view) {
            store.setSelectedView(view);
        } else {
            // The store may have no selection yet, and setting an equal one changes nothing. Going
            // through another view makes the clearing a real change that has to reset the title
            // and remove the saved key.
            store.setSelectedView(VorletDetailViewType::today());
            store.setSelectedView(std::nullopt);
        }
        QCOMPARE(titles(store.selectedArticleList()), articles);
        // An empty site has a list with nothing in it, while no selection has no list at all. The
        // comparison of titles above cannot tell the two apart.
        QCOMPARE(store.selectedArticleList().has_value(), view.has_value());
        QCOMPARE(store.navigationTitle(), title);
        QCOMPARE(store.navigationSubtitle(), subtitle);
        settle();
        QCOMPARE(store.navigationSubtitle(), laterSubtitle);
        QCOMPARE(QSettings().value(VorletStore::lastSelectedViewKey).toString(),
                 view ? view->description() : QString());
        // A missing key and an empty text both read as an empty string, so this checks separately
        // that clearing the selection removes the key.
        QCOMPARE(QSettings().contains(VorletStore::lastSelectedViewKey), view.has_value());
        // A later refresh brings the list's own subtitle back.
        store.refreshSelectedArticles();
        QCOMPARE(store.navigationSubtitle(), subtitle);
    }

    void todayBoundaryAndTies()
    {
        LibrarySandbox library;
        // Taken once for both articles. Two calls of ago(5000) could differ by some milliseconds,
        // and then there would be no tie to test.
        const QDateTime tie = ago(5000);
        // "Day Old" is 86400 seconds old when written and a little older by the time the list is
        // made, so it is out. "Future" lies an hour ahead and is in, as the list has no upper
        // limit.
        writeOwnSite(library.root(), u"Own"_s, false,
                     {{u"Own Tie"_s, tie, {}, {}}, {u"Day Old"_s, ago(86400), {}, {}},
                      {u"Future"_s, ago(-3600), {}, {}}});
        // At 86390 seconds this article is ten seconds inside the limit, which leaves that much
        // time for the store to load.
        writeFollowedSite(library.root(), u"Followed"_s, false,
                          {{u"Followed Tie"_s, tie, {}, {}}, {u"Almost Day Old"_s, ago(86390), {}, {}}});
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        const QStringList today = titles(store.todayArticles());
        // Newest first, and of two articles with the same date the followed one comes before the
        // own one.
        QCOMPARE(today, (QStringList{u"Future"_s, u"Followed Tie"_s, u"Own Tie"_s, u"Almost Day Old"_s}));
    }

    void equalSelectionChangesNothing()
    {
        LibrarySandbox library;
        writeOwnSite(library.root(), u"Journal"_s);
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        MyVorletModel *site = store.myVorlets().constFirst();
        store.setSelectedView(VorletDetailViewType::myVorlet(site));
        settle();
        // With the key removed, a repeated selection that saved itself again would put it back and
        // be noticed.
        QSettings().remove(VorletStore::lastSelectedViewKey);
        // The spies start only after the first selection has settled, so they count nothing but
        // the second one.
        QSignalSpy titleChanges(&store, &VorletStore::navigationTitleChanged);
        QSignalSpy subtitleChanges(&store, &VorletStore::navigationSubtitleChanged);
        // This is a newly made value for the same site, so views are compared by what they show.
        store.setSelectedView(VorletDetailViewType::myVorlet(site));
        settle();
        QVERIFY(!QSettings().contains(VorletStore::lastSelectedViewKey));
        QCOMPARE(titleChanges.count(), 0);
        QCOMPARE(subtitleChanges.count(), 0);
    }

    void openingArticlesMarksFollowedOnesRead()
    {
        LibrarySandbox library;
        writeOwnSite(library.root(), u"Own"_s, false, {{u"Mine"_s, ago(60), {}, {}}});
        writeFollowedSite(library.root(), u"Friend"_s, false, {{u"Theirs"_s, ago(60), {}, {}}});
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));

        FollowedVorlet *friendSite = store.followingVorlets().constFirst();
        ArticleModel *theirs = friendSite->articleList()->constFirst();
        // The followed article's own type is needed for the path of its record, which is read back
        // below.
        auto *followedArticle = qobject_cast<StandInFollowedArticle *>(theirs);
        QVERIFY(followedArticle);
        store.setSelectedArticle(theirs);
        QVERIFY(friendSite->readDate(*theirs));
        QVERIFY(qAbs(friendSite->readDate(*theirs)->secsTo(QDateTime::currentDateTimeUtc())) < 5);
        // Read without letting the event loop run, so the mark must already be in the file when
        // setSelectedArticle returns.
        const QJsonObject written = QJsonDocument::fromJson(readFile(followedArticle->path())).object();
        QVERIFY(written.contains(u"read"_s));
        // Adding the mark must keep the fields that were already in the record.
        QCOMPARE(written.value(u"title"_s).toString(), u"Theirs"_s);
        QCOMPARE(store.unreadArticles().size(), 0);

        MyArticleModel *mine = store.myVorlets().constFirst()->articles()->constFirst();
        // Own articles get no read mark, so opening one has to leave its record the same byte for
        // byte.
        const QByteArray before = readFile(mine->path());
        store.setSelectedArticle(mine);
        QCOMPARE(readFile(mine->path()), before);
        QCOMPARE(store.selectedArticle(), mine);
        // A new selection clears the article.
        store.setSelectedView(VorletDetailViewType::today());
        QCOMPARE(store.selectedArticle(), nullptr);
    }

    void menuStateFollowsTheSelection()
    {
        LibrarySandbox library;
        writeOwnSite(library.root(), u"Own"_s);
        writeFollowedSite(library.root(), u"Friend"_s);
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        KeyboardShortcutHelper &menus = KeyboardShortcutHelper::shared();
        MyVorletModel *own = store.myVorlets().constFirst();

        store.setSelectedView(VorletDetailViewType::myVorlet(own));
        QCOMPARE(menus.activeMyVorlet(), nullptr); // one turn later
        settle();
        QCOMPARE(menus.activeMyVorlet(), own);
        store.setSelectedView(VorletDetailViewType::followingVorlet(store.followingVorlets().constFirst()));
        settle();
        QCOMPARE(menus.activeMyVorlet(), nullptr);
        // The own site is selected again so that the next change starts from a set menu state.
        // Otherwise the null expected after choosing the unread list would prove nothing.
        store.setSelectedView(VorletDetailViewType::myVorlet(own));
        settle();
        store.setSelectedView(VorletDetailViewType::unread());
        settle();
        QCOMPARE(menus.activeMyVorlet(), nullptr);

        QObject writer;
        menus.setActiveWriterWindow(&writer);
        QCOMPARE(menus.activeWriterWindow(), &writer);
        menus.setActiveWriterWindow(nullptr);
        QCOMPARE(menus.activeWriterWindow(), nullptr);
        // Created on the heap so that it can be deleted while the helper still refers to it, as
        // happens when a window closes without being cleared first.
        auto *closing = new QObject;
        menus.setActiveWriterWindow(closing);
        // Started after the window was set, so the one change counted is the one caused by its
        // deletion.
        QSignalSpy writerChanges(&menus, &KeyboardShortcutHelper::activeWriterWindowChanged);
        delete closing;
        QCOMPARE(writerChanges.count(), 1);
        QCOMPARE(menus.activeWriterWindow(), nullptr);
    }

    void deletingAnArticleRefreshesTheList()
    {
        LibrarySandbox library;
        writeOwnSite(library.root(), u"Journal"_s, false,
                     {{u"Keep"_s, ago(60), {}, {}}, {u"Delete"_s, ago(120), {}, {}}});
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        MyVorletModel *site = store.myVorlets().constFirst();
        store.setSelectedView(VorletDetailViewType::myVorlet(site));
        // This also fixes the positions: "Delete" is the older article and comes second, at index
        // 1, which is the one removed below.
        QCOMPARE(titles(store.selectedArticleList()), (QStringList{u"Keep"_s, u"Delete"_s}));

        QSignalSpy listChanges(&store, &VorletStore::selectedArticleListChanged);
        Render::ArticleBuild::remove(*site->articles()->at(1));
        // The list is refreshed some time after the removal, so the test waits for the signal
        // before it compares.
        QTRY_VERIFY(!listChanges.isEmpty());
        QCOMPARE(titles(store.selectedArticleList()), QStringList{u"Keep"_s});
        QCOMPARE(store.navigationSubtitle(), u"1 article"_s);
        // Other changes of the site leave the list and the subtitle alone.
        settle();
        // The refresh brings back the count as subtitle, and settling afterwards lets any queued
        // change of it finish. The text read next is then a steady one to compare with.
        store.refreshSelectedArticles();
        settle();
        const QString subtitle = store.navigationSubtitle();
        listChanges.clear();
        site->setPublishing(true);
        // The busy count follows at once, without a turn of the event loop. It shows that the
        // store did notice the change, so the unchanged list below is not just a missed signal.
        QCOMPARE(store.busySiteCount(), 1);
        settle();
        QCOMPARE(listChanges.count(), 0);
        QCOMPARE(store.navigationSubtitle(), subtitle);
        site->setPublishing(false);
    }

    // The edition is told by the executable's name: a copy named "Tindrel" starts titled so.
    void tindrelEditionTitle()
    {
        LibrarySandbox library;
        QCOMPARE(VorletStore::isTindrelEdition(), false);
        QTemporaryDir folder;
        const QString tindrel = folder.filePath(u"Tindrel"_s);
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), tindrel));
        // The copy must be executable by its owner, or the process could not be started.
        QVERIFY(QFile::setPermissions(tindrel, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(restartedStore(tindrel).value(u"title"_s).toString(), u"Tindrel"_s);
        // The same settings and library under the usual executable name give the usual title, so
        // the difference comes from the name alone.
        QCOMPARE(restartedStore().value(u"title"_s).toString(), u"Vorlet"_s);
    }

    void draggedOrderSurvivesARestart()
    {
        LibrarySandbox library;
        for (const QString &name : {u"A"_s, u"B"_s, u"C"_s, u"D"_s})
            writeOwnSite(library.root(), name);
        // Kept outside the inner scope, which destroys the first store before the second process
        // starts.
        QStringList order;
        {
            VorletStore store(StoreTest::libraryStoreServices());
            QVERIFY(waitLoaded(store));
            // Put them into a known order first, then drag the first to before the last.
            QList<MyVorletModel *> sorted = store.myVorlets();
            std::sort(sorted.begin(), sorted.end(), [](auto *a, auto *b) { return a->name() < b->name(); });
            store.setMyVorlets(sorted);
            // Started after the sorting has been applied, so that the one change counted is the
            // move.
            QSignalSpy changes(&store, &VorletStore::myVorletsChanged);
            // The target index counts positions before the move. With A B C D, index 3 means in
            // front of D; once A is taken out it lands at index 2, which gives B C A D.
            store.moveMyVorlets({0}, 3);
            QCOMPARE(changes.count(), 1);
            order = names(store.myVorlets());
            QCOMPARE(order, (QStringList{u"B"_s, u"C"_s, u"A"_s, u"D"_s}));
            QStringList savedIds;
            for (const MyVorletModel *site : store.myVorlets())
                savedIds.append(site->idString());
            // The saved order is the list of site ids in their new sequence, and it is in the
            // settings as soon as the move returns.
            QCOMPARE(QSettings().value(VorletStore::myVorletsOrderKey).toStringList(), savedIds);
        }
        const QJsonObject restarted = restartedStore();
        QCOMPARE(restarted.value(u"order"_s).toVariant().toStringList(), order);
    }

    // The stored and selected columns hold either a short word that the test turns into the text
    // with the site's id, or the text itself. An empty selected column means that the restart must
    // come up with no selection.
    void selectionSurvivesARestart_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QStringList>("articles");
        QTest::newRow("own-site") << u"own"_s << u"own"_s << u"Journal"_s << u"ipns://k51...wxyz"_s
                                  << QStringList{u"Post"_s};
        QTest::newRow("followed-site") << u"followed"_s << u"followed"_s << u"Friend"_s << QString()
                                       << QStringList{u"Their Post"_s};
        // Neither article in this library is starred, so the list is restored but empty.
        QTest::newRow("starred") << u"starred"_s << u"starred"_s << u"Starred"_s << QString() << QStringList();
        QTest::newRow("own-site-not-a-uuid") << u"myVorlet:not-a-uuid"_s << QString() << u"Vorlet"_s << QString()
                                             << QStringList();
        // A well-formed id that belongs to no site in the library, unlike the row before it, whose
        // id cannot be parsed.
        QTest::newRow("own-site-gone") << u"myVorlet:6B29FC40-CA47-1067-B31D-00DD010662DA"_s << QString()
                                       << u"Vorlet"_s << QString() << QStringList();
        // The site exists and its id is valid, but an archived site is not restored as the
        // selection.
        QTest::newRow("archived-site") << u"archived"_s << QString() << u"Vorlet"_s << QString() << QStringList();
        QTest::newRow("unknown-text") << u"yesterday"_s << QString() << u"Vorlet"_s << QString() << QStringList();
    }

    void selectionSurvivesARestart()
    {
        QFETCH(QString, stored);
        QFETCH(QString, selected);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QStringList, articles);
        LibrarySandbox library;
        const QUuid own = writeOwnSite(library.root(), u"Journal"_s, false, {{u"Post"_s, ago(86400 * 3), {}, {}}});
        const QUuid archived = writeOwnSite(library.root(), u"Old"_s, true);
        const QUuid followed = writeFollowedSite(library.root(), u"Friend"_s, false,
                                                 {{u"Their Post"_s, ago(86400 * 2), {}, ago(5)}});
        // The ids are new in each run, so the rows cannot contain them. Looking up a word that is
        // not in the map returns the word itself: "own" becomes "myVorlet:" with the id, while
        // "starred" and the empty text stay as they are.
        const QMap<QString, QString> texts{
            {u"own"_s, u"myVorlet:"_s + JSONCoder::encodeUuid(own)},
            {u"archived"_s, u"myVorlet:"_s + JSONCoder::encodeUuid(archived)},
            {u"followed"_s, u"followingVorlet:"_s + JSONCoder::encodeUuid(followed)},
        };
        {
            VorletStore store(StoreTest::libraryStoreServices());
            QVERIFY(waitLoaded(store));
            // Views that can be selected go through the store, which tests its saving as well. The
            // other texts are written straight into the settings, after the load, so that only the
            // second process acts on them.
            if (stored == u"own"_s)
                store.setSelectedView(VorletDetailViewType::myVorlet(store.myVorlets().constFirst()));
            else if (stored == u"followed"_s)
                store.setSelectedView(VorletDetailViewType::followingVorlet(store.followingVorlets().constFirst()));
            else if (stored == u"starred"_s)
                store.setSelectedView(VorletDetailViewType::starred());
            else
                QSettings().setValue(VorletStore::lastSelectedViewKey, texts.value(stored, stored));
            settle();
        }
        const QJsonObject restarted = restartedStore();
        // A child that failed gives an empty object, whose values all read as empty. Several rows
        // expect an empty selection, subtitle and article list, so this has to be ruled out first.
        QVERIFY(!restarted.isEmpty());
        QCOMPARE(restarted.value(u"selected"_s).toString(), texts.value(selected, selected));
        QCOMPARE(restarted.value(u"title"_s).toString(), title);
        QCOMPARE(restarted.value(u"subtitle"_s).toString(), subtitle);
        QCOMPARE(restarted.value(u"articles"_s).toVariant().toStringList(), articles);
    }
};

int main(int argc, char *argv[])
{
    // Decided before the application object is made, since runChild creates its own and a process
    // may have only one at a time.
    if (qEnvironmentVariableIsSet(childEnvironment))
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestVorletStore test;
    // The exit code is the number of failed tests, so 0 means that all of them passed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vorletstore.moc"
