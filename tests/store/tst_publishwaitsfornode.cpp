// A site rebuilt, or reached by the periodic publish, while the real bundled node is stopped
// waits for it, and is published once when the node is back: through the store, on the node
// actor the application uses.

#include "store/librarystoreservices.h"
#include <publish/launcheddaemon.h>
#include <publish/librarysandbox.h>

#include <model/myvorletmodel.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <publish/myvorletservices.h>
#include <store/storeservices.h>
#include <store/vorletstore.h>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Store;

// A failed QVERIFY returns from this helper only, and the caller goes on, though the test is
// marked as failed. Different bytes in the page matter: they give the folder a different CID, by
// which the test tells one publish from the next.
static void writeIndex(const MyVorletModel &site, const QByteArray &html)
{
    QFile index(site.publicBasePath() + u"/index.html"_s);
    QVERIFY(index.open(QIODevice::WriteOnly));
    index.write(html);
}

// What a finished rebuild announces: the site may be published now.
static void announceRebuilt(MyVorletModel *site)
{
    // The site travels as a plain QObject pointer inside the QVariant, so it has to be alive when
    // the notification is handled.
    NotificationCenter::instance().post(NotificationName::publishMyVorlet, QVariant::fromValue<QObject *>(site));
}

// Takes one site through online, stopped and online again, once for each way a publish is asked
// for. Both rows share one daemon, so a row has to end with the node running: the next one begins
// by publishing online.
class TestPublishWaitsForNode final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QTemporaryDir m_emptyRoot;
    // Optional so that it is built in initTestCase, after the environment is set. Declared after
    // the temporary folders, it is also destroyed before them.
    std::optional<LaunchedDaemon> m_launched;

    void stopNode() { m_launched->stop(); }
    QString startNode() { return m_launched->start(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the daemon is launched, because a child process takes its environment from
        // the parent at its start.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + u"/share"_s).toUtf8());
        qputenv("VORLET_RESOURCES_DIR", VORLET_BINARY_DIR "/bin/resources");
        QStandardPaths::setTestModeEnabled(true);
        Vorlet::installSettingsFormat();
        m_launched.emplace();
        const QString failed = m_launched->launch();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void cleanupTestCase() { m_launched.reset(); }

    void publishedWhileStoppedIsPublishedOnceWhenBack_data()
    {
        QTest::addColumn<bool>("periodic");
        QTest::newRow("rebuilt") << false;
        QTest::newRow("periodic") << true;
    }
    void publishedWhileStoppedIsPublishedOnceWhenBack()
    {
        QFETCH(bool, periodic);
        LibrarySandbox library;
        const std::shared_ptr<Publish::IPFSPublishingNode> node = m_launched->node;
        // The last argument stands in for the site build and succeeds without doing anything, so
        // the page published is the one writeIndex wrote.
        Result<MyVorletModel *> made = QCoro::waitFor(
            Publish::createMyVorlet(u"Harbour"_s, u"Boats"_s, u"plain"_s, node, [](MyVorletModel &) { return Result<>{}; }));
        QVERIFY2(made, made ? "" : qPrintable(made.error().message + u' ' + made.error().detail));
        MyVorletModel *site = *made;

        StoreServices services = StoreTest::libraryStoreServices();
        // Both roots are empty folders, so the store loads no site of its own; the site under test
        // comes in through setMyVorlets.
        services.myRootPath = [this] { return m_emptyRoot.filePath(u"My"_s); };
        services.followingRootPath = [this] { return m_emptyRoot.filePath(u"Following"_s); };
        QVERIFY(QDir().mkpath(m_emptyRoot.filePath(u"My"_s)));
        QVERIFY(QDir().mkpath(m_emptyRoot.filePath(u"Following"_s)));
        int publishes = 0;
        services.publish = [node, &publishes](Vorlet::Store::VorletStore &, MyVorletModel *target) {
            // Counted before the real publish begins, so a failed attempt shows up in the number
            // as well.
            ++publishes;
            return Publish::publishMyVorlet(target, node);
        };
        // These intervals are far longer than the test runs, so a periodic publish happens only
        // where the test calls publishAllMyVorlets itself.
        VorletStore store(services, {3'600'000, 3'600'000, 3'600'000});
        QTRY_VERIFY(store.isLoaded());
        store.setMyVorlets({site});
        store.followNode(*m_launched->state);
        QSignalSpy waitingChanged(&store, &VorletStore::waitingForNodeChanged);
        const auto changed = [&store, site, periodic] {
            if (periodic)
                QCoro::waitFor(store.publishAllMyVorlets());
            else
                announceRebuilt(site);
        };

        // Online: a rebuilt site is published at once and never waits.
        writeIndex(*site, "<html>first</html>");
        changed();
        QTRY_VERIFY_WITH_TIMEOUT(site->record().lastPublishedCID.has_value(), 30000);
        // The CID can be there before the publish has ended; the node must not be stopped in the
        // middle of it.
        QTRY_VERIFY(!site->isPublishing());
        const QString first = *site->record().lastPublishedCID;
        QCOMPARE(publishes, 1);
        QVERIFY(!store.isWaitingForNode(*site));
        QCOMPARE(waitingChanged.size(), 0);

        // Stopped: two changes, no publish tried, the site waits once.
        stopNode();
        QVERIFY(!m_launched->state->online());
        writeIndex(*site, "<html>second</html>");
        changed();
        changed();
        // Lets work queued by the two changes run before the counts are read, so a publish started
        // by mistake would be seen.
        QCoreApplication::processEvents();
        QVERIFY(store.isWaitingForNode(*site));
        // The second change finds the site waiting already and must not signal again: one signal
        // for two changes.
        QCOMPARE(waitingChanged.size(), 1);
        QCOMPARE(publishes, 1);
        QCOMPARE(*site->record().lastPublishedCID, first);

        // Back: published once with the new content, and it stops waiting.
        const QString failed = startNode();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTRY_VERIFY_WITH_TIMEOUT(site->record().lastPublishedCID != first, 30000);
        QTRY_VERIFY(!site->isPublishing());
        QVERIFY(!store.isWaitingForNode(*site));
        // One signal when the site began to wait and one when it stopped make two.
        QCOMPARE(waitingChanged.size(), 2);
        const QString second = *site->record().lastPublishedCID;
        // Adding the same folder again gives the same CID, which ties the published CID to the
        // second page. A failed add gives an empty string and fails the comparison.
        QCOMPARE(QCoro::waitFor(node->addDirectory(site->publicBasePath())).value_or(QString()), second);
        const Result<QByteArray> resolved =
            QCoro::waitFor(node->runAPICommand(u"name/resolve"_s, {{u"arg"_s, site->record().ipns}}, 30));
        QVERIFY2(resolved, resolved ? "" : qPrintable(resolved.error().detail));
        QCOMPARE(QJsonDocument::fromJson(*resolved).object().value(u"Path"_s).toString(), u"/ipfs/"_s + second);
        // The launch and the node found online both passed: still one publish for the change.
        QTest::qWait(1500);
        QCOMPARE(publishes, 2);
    }
};

QTEST_GUILESS_MAIN(TestPublishWaitsForNode)
#include "tst_publishwaitsfornode.moc"
