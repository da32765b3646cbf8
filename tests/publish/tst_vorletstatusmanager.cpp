#include "editionrun.h"

#include <model/ipfsgateway.h>
#include <publish/vorletstatusmanager.h>

#include <QCoroTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using Vorlet::Publish::QuitAlertAnswer;
using Vorlet::Publish::VorletStatusManager;

Q_DECLARE_METATYPE(QuitAlertAnswer)

// A row of the "Tindrel" edition runs in a copy of this program of that name (the edition follows
// the program's name); true when the row is to be checked here.
static bool runsHere(bool tindrel)
{
    if (tindrel == Vorlet::Model::IPFSGateways::isTindrelEdition())
        return true;
    if (tindrel) {
        const QString row = QString::fromLatin1(QTest::currentTestFunction()) + u':'
                            + QString::fromLatin1(QTest::currentDataTag());
        if (!EditionRun::passesAsTindrel(row))
            QTest::qFail(qPrintable(u"failed as Tindrel: "_s + row), __FILE__, __LINE__);
    }
    return false;
}

// Records what the quit guard does, in order.
struct GuardWorld
{
    explicit GuardWorld(int busy, int folderCount = 0, QuitAlertAnswer alertAnswer = QuitAlertAnswer::Wait,
                        int shutdownMs = 0)
        : busySites(busy), folders(folderCount), answer(alertAnswer), nodeShutdownMs(shutdownMs)
    {}
    int busySites;
    int folders;
    QuitAlertAnswer answer;
    int nodeShutdownMs;
    QStringList events;
    int alerts = 0;

    VorletStatusManager::Hooks hooks()
    {
        VorletStatusManager::Hooks hooks;
        hooks.busySites = [this] { return busySites; };
        hooks.publishingFolders = [this] { return folders; };
        hooks.stopApiServer = [this] { events << u"api-stopped"_s; };
        hooks.shutdownNode = [this] { return shutDownNode(this); };
        hooks.runAlert = [this] {
            ++alerts;
            events << u"alert"_s;
            return answer;
        };
        hooks.requestAttention = [this] { events << u"attention"_s; };
        hooks.replyToTerminate = [this](bool terminate) {
            events << (terminate ? u"reply-terminate"_s : u"reply-cancel"_s);
        };
        return hooks;
    }

    // The node's shutdown, taking nodeShutdownMs; every test waits for it to end.
    static QCoro::Task<> shutDownNode(GuardWorld *world)
    {
        world->events << u"node-shutdown-started"_s;
        co_await QCoro::sleepFor(std::chrono::milliseconds(world->nodeShutdownMs));
        world->events << u"node-shutdown-done"_s;
    }
};

class TestVorletStatusManager final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void counting_data()
    {
        QTest::addColumn<int>("busySites");
        QTest::addColumn<int>("folders");
        QTest::addColumn<bool>("tindrel");
        QTest::addColumn<bool>("clear");
        QTest::newRow("nothing-under-way") << 0 << 0 << false << true;
        QTest::newRow("one-publishing-one-rebuilding") << 2 << 0 << false << false;
        QTest::newRow("folder-publishing") << 0 << 1 << false << false;
        QTest::newRow("folder-ignored-in-tindrel") << 0 << 1 << true << true;
        QTest::newRow("site-counts-in-tindrel") << 1 << 0 << true << false;
    }

    void counting()
    {
        QFETCH(int, busySites);
        QFETCH(int, folders);
        QFETCH(bool, tindrel);
        QFETCH(bool, clear);
        if (!runsHere(tindrel))
            return;
        GuardWorld world(busySites, folders);
        VorletStatusManager manager;
        manager.setHooks(world.hooks());
        QSignalSpy changes(&manager, &VorletStatusManager::isClearChanged);
        manager.updateStatus();
        QCOMPARE(manager.isClear(), clear);
        QCOMPARE(changes.size(), clear ? 0 : 1);

        world.busySites = 0;
        world.folders = 0;
        manager.updateStatus();
        QVERIFY(manager.isClear());
    }

    void quitting_data()
    {
        QTest::addColumn<int>("busySites");
        QTest::addColumn<bool>("tindrel");
        QTest::addColumn<QuitAlertAnswer>("answer");
        QTest::addColumn<QStringList>("events");

        const QStringList shutdown{u"node-shutdown-started"_s, u"api-stopped"_s,
                                   u"node-shutdown-done"_s, u"reply-terminate"_s};
        QTest::newRow("nothing-under-way-shuts-down") << 0 << false << QuitAlertAnswer::Wait << shutdown;
        QTest::newRow("tindrel-keeps-api-server")
            << 0 << true << QuitAlertAnswer::Wait
            << QStringList{u"node-shutdown-started"_s, u"node-shutdown-done"_s, u"reply-terminate"_s};
        QTest::newRow("busy-wait-keeps-running")
            << 1 << false << QuitAlertAnswer::Wait
            << QStringList{u"alert"_s, u"reply-cancel"_s, u"attention"_s};
        QTest::newRow("busy-quit-anyway")
            << 1 << false << QuitAlertAnswer::QuitAnyway
            << QStringList{u"alert"_s, u"node-shutdown-started"_s, u"attention"_s, u"api-stopped"_s,
                           u"node-shutdown-done"_s, u"reply-terminate"_s};
        QTest::newRow("busy-dismissed-alert-cancels")
            << 1 << false << QuitAlertAnswer::Other
            << QStringList{u"alert"_s, u"reply-cancel"_s, u"attention"_s};
    }

    void quitting()
    {
        QFETCH(int, busySites);
        QFETCH(bool, tindrel);
        QFETCH(QuitAlertAnswer, answer);
        QFETCH(QStringList, events);
        if (!runsHere(tindrel))
            return;
        GuardWorld world(busySites, 0, answer, 20);
        VorletStatusManager manager;
        manager.setHooks(world.hooks());
        manager.updateStatus();
        manager.requestTermination();
        QTRY_VERIFY(world.events.contains(u"reply-terminate"_s)
                    || world.events.contains(u"reply-cancel"_s));
        QTest::qWait(50); // anything still queued (the attention request) has run
        QCOMPARE(world.events, events);
    }

    void waitAsksAgainWhileWorkLasts()
    {
        GuardWorld world(1);
        VorletStatusManager manager;
        manager.setHooks(world.hooks());
        manager.updateStatus();
        manager.requestTermination();
        manager.requestTermination();
        QCOMPARE(world.alerts, 2);
        QVERIFY(!world.events.contains(u"node-shutdown-started"_s));
        world.busySites = 0;
        manager.updateStatus();
        manager.requestTermination();
        QTRY_VERIFY(world.events.contains(u"reply-terminate"_s));
        QCOMPARE(world.alerts, 2);
    }

    void hungNodeDoesNotKeepTheApplication()
    {
        GuardWorld world(0, 0, QuitAlertAnswer::Wait, 1000);
        VorletStatusManager manager;
        manager.setHooks(world.hooks());
        manager.setShutdownTimeLimit(100);
        QTest::ignoreMessage(QtWarningMsg, "The node did not shut down in time; quitting anyway");
        manager.shutdownAndTerminate();
        QTRY_VERIFY_WITH_TIMEOUT(world.events.contains(u"reply-terminate"_s), 900);
        QVERIFY(!world.events.contains(u"node-shutdown-done"_s));
        // The node ends after the answer was given: its late completion finds nothing gone.
        QTRY_VERIFY_WITH_TIMEOUT(world.events.contains(u"node-shutdown-done"_s), 3000);
        QCOMPARE(world.events.count(u"reply-terminate"_s), 1);
    }
};

QTEST_GUILESS_MAIN(TestVorletStatusManager)
#include "tst_vorletstatusmanager.moc"
