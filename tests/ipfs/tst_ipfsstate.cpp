/*
 * Tests the state object that watches an IPFS node, together with the daemon object beneath it,
 * without a real node. A fake node program records the commands it is given, and a stub server
 * answers the HTTP API with whatever a test has set. Before each test a new stub, daemon and state
 * are built and the daemon is pointed at the stub's port. Most tests then set answers, run one of
 * the state's coroutines to its end with QCoro::waitFor, and compare the state and the requests
 * that arrived. The start-up tests build a daemon and state of their own, so that these find their
 * ports themselves.
 */
#include "fakenode.h"
#include "heldports.h"
#include "stubnodeapi.h"

#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>

#include <model/notificationcenter.h>
#include <platform/jsonsettings.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace Vorlet::Ipfs;
using Vorlet::VorletError;

// Builds the body of a repo/stat reply. Only the path and the size matter to the tests; the other
// fields are there because the record doesn't decode without them.
static QByteArray repoStat(const QString &path, qint64 size)
{
    return QJsonDocument(QJsonObject{{u"RepoSize"_s, size}, {u"StorageMax"_s, 1000000}, {u"NumObjects"_s, 7},
                                     {u"RepoPath"_s, path}, {u"Version"_s, u"fs-repo@12"_s}})
        .toJson();
}

class TestIPFSState final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The fake node is made once and lasts for the whole run; init() only resets it. The
        // settings format is installed here because init() already opens QSettings.
        m_node.emplace();
        Vorlet::installSettingsFormat();
    }
    void init()
    {
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        m_node->reset();
        // A launch choice stored by an earlier row would otherwise decide the start-up of a later
        // one.
        QSettings().remove(QLatin1String(IPFSState::lastUserLaunchStateKey));
        m_stub.emplace();
        m_daemon.emplace();
        // The state is built on the daemon, so the daemon has to exist first; cleanup() takes them
        // down the other way round.
        m_state.emplace(*m_daemon);
        // The second port is that of the API. Giving the stub's port here is what sends the
        // state's requests to the stub; 18181 is the gateway's port.
        m_daemon->usePorts(4001, m_stub->port(), 18181);
    }
    void cleanup()
    {
        // The filter matches part of a command, so any recorded command containing "daemon" counts
        // as a launch. The shutdown is awaited while the daemon object still exists.
        if (!m_node->commands().filter(u"daemon"_s).isEmpty())
            QCoro::waitFor(m_daemon->shutdown());
        m_state.reset();
        m_daemon.reset();
        m_stub.reset();
    }

    void gatewayFollowsThePort()
    {
        IPFSDaemon daemon;
        IPFSState state(daemon);
        // Nothing has set the ports yet, so this is the gateway port a new daemon starts with.
        QCOMPARE(state.getGateway(), u"http://127.0.0.1:18181"_s);
        QSignalSpy changed(&state, &IPFSState::gatewayPortChanged);
        daemon.usePorts(4002, 5982, 18182);
        QCOMPARE(state.getGateway(), u"http://127.0.0.1:18182"_s);
        // All three ports changed in one call, yet the gateway's change is announced once.
        QCOMPARE(changed.size(), 1);
    }

    void bandwidthSamples()
    {
        const IPFSBandwidth first{1, 1, 0, 0}, second{2, 2, 0, 0};
        m_state->addBandwidthSample(first, 1000);
        // Samples are keyed by the second: another one for second 1000 replaces the first instead
        // of adding to it.
        m_state->addBandwidthSample(second, 1000);
        QCOMPARE(m_state->bandwidths().size(), 1);
        QCOMPARE(m_state->bandwidths().value(1000), second);
        // Adds seconds 1001 to 1119, which with 1000 makes exactly 120 samples, the most that are
        // kept.
        for (qint64 s = 1001; s < 1000 + IPFSState::maxBandwidthSamples; ++s)
            m_state->addBandwidthSample(first, s);
        QCOMPARE(m_state->bandwidths().size(), 120);
        m_state->addBandwidthSample(second, 5000);
        QCOMPARE(m_state->bandwidths().size(), 120);
        // The sample for 5000 was one too many, so the oldest, 1000, went and 1001 is now the
        // first. The gap between 1119 and 5000 doesn't matter: the limit is on the number of
        // samples, not on their age.
        QCOMPARE(m_state->bandwidths().firstKey(), 1001);
        QCOMPARE(m_state->bandwidths().lastKey(), 5000);
        m_state->addBandwidthSample(first); // now
        QCOMPARE(m_state->bandwidths().lastKey(), QDateTime::currentSecsSinceEpoch());
    }

    void probe_data()
    {
        QTest::addColumn<int>("webui");
        QTest::addColumn<bool>("online");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("redirect-is-not-200") << 301 << false;
        QTest::newRow("500") << 500 << false;
        // 0 is no HTTP status but this table's mark for a connection that nobody accepts.
        QTest::newRow("refused") << 0 << false;
    }
    void probe()
    {
        QFETCH(int, webui);
        QFETCH(bool, online);
        m_stub->answer("/webui", {webui, "<html></html>"});
        m_stub->answer("/api/v0/id", {200, R"({"ID":"12D3KooWx","PublicKey":"CAES","Addresses":null})"_ba});
        m_stub->answer("/api/v0/version", {200, R"({"Version":"0.15.0","Repo":"12","System":"amd64/linux"})"_ba});
        m_stub->answer("/api/v0/swarm/peers", {200, R"({"Peers":null})"_ba});
        // Stands for what an earlier probe found. Its values differ from the stub's answers, so it
        // shows whether the probe replaced the information or left it alone.
        const ServerInfo earlier{u"h"_s, u"0"_s, u"old"_s, u"0.14"_s, 9};
        m_state->setServerInfo(earlier);
        // Moves the API to a port where the stub doesn't listen, so the answers set above are
        // never fetched in this row.
        if (webui == 0)
            m_daemon->usePorts(4001, quint16(IPFSDaemon::scoutPort(40100, 40200).value()), 18181);
        QCoro::waitFor(m_state->updateOnlineStatus());
        QCOMPARE(m_state->online(), online);
        if (!online) {
            // A failed probe leaves the last known information in place rather than clearing it.
            QCOMPARE(m_state->serverInfo(), earlier);
            return;
        }
        QCOMPARE(m_state->serverInfo()->ipfsPeerID, u"12D3KooWx"_s);
        QCOMPARE(m_state->serverInfo()->ipfsVersion, u"0.15.0"_s);
        // The null list gives 0 and replaces the earlier 9.
        QCOMPARE(m_state->serverInfo()->ipfsPeerCount, 0);
        QCOMPARE(m_state->serverInfo()->hostName, QSysInfo::machineHostName());
    }

    void serverInfoKeepsWhatDidAnswer()
    {
        m_stub->answer("/api/v0/id", {500, "{}"});
        // Version is present, but the record as a whole is refused, so the version below stays
        // empty too.
        m_stub->answer("/api/v0/version", {200, R"({"Version":"0.15.0"})"_ba}); // lacks Repo and System
        m_stub->answer("/api/v0/swarm/peers", {200, R"({"Peers":[{"Addr":"a"},{}]})"_ba});
        QCoro::waitFor(m_state->updateServerInfo());
        QCOMPARE(m_state->serverInfo()->ipfsPeerID, QString());
        QCOMPARE(m_state->serverInfo()->ipfsVersion, QString());
        QCOMPARE(m_state->serverInfo()->ipfsPeerCount, 2);
        // The three calls don't depend on one another: the failed id and the undecodable version
        // don't keep the peers from being asked for and counted.
        QCOMPARE(m_stub->requests().size(), 3);
    }

    void trafficOnlyWhileOnline()
    {
        m_stub->answer("/api/v0/stats/bw", {200, R"({"TotalIn":5,"TotalOut":6,"RateIn":0.5,"RateOut":1})"_ba});
        QCoro::waitFor(m_state->sampleTraffic());
        // The state hasn't been probed yet and counts as offline, so the sample ends without a
        // request.
        QVERIFY(m_stub->requests().isEmpty());
        // A default reply is enough for the probe to find the node online. The id, version and
        // peers answers aren't set, as they have no say in that.
        m_stub->answer("/webui", {});
        QCoro::waitFor(m_state->updateOnlineStatus());
        QCoro::waitFor(m_state->sampleTraffic());
        QCOMPARE(m_state->bandwidths().size(), 1);
        QCOMPARE(m_state->bandwidths().last(), (IPFSBandwidth{5, 6, 0.5, 1}));
    }

    // Between the probes the count of peers follows the node with each traffic sample, so that
    // "no peers" goes within seconds of a peer's coming.
    void peerCountFollowsTheTrafficSamples()
    {
        m_stub->answer("/webui", {});
        m_stub->answer("/api/v0/id", {200, R"({"ID":"12D3KooWx","PublicKey":"CAES","Addresses":null})"_ba});
        m_stub->answer("/api/v0/version", {200, R"({"Version":"0.15.0","Repo":"12","System":"amd64/linux"})"_ba});
        m_stub->answer("/api/v0/swarm/peers", {200, R"({"Peers":null})"_ba});
        m_stub->answer("/api/v0/stats/bw", {200, R"({"TotalIn":5,"TotalOut":6,"RateIn":0.5,"RateOut":1})"_ba});
        QCoro::waitFor(m_state->updateOnlineStatus());
        QVERIFY(m_state->isOnlineWithoutPeers());
        // Set up after the probe, so that only changes made by traffic samples are counted.
        QSignalSpy changed(&*m_state, &IPFSState::serverInfoChanged);
        // Replaces the null list set above: the node has gained a peer since the probe.
        m_stub->answer("/api/v0/swarm/peers", {200, R"({"Peers":[{"Addr":"a"}]})"_ba});
        QCoro::waitFor(m_state->sampleTraffic());
        QCOMPARE(m_state->serverInfo()->ipfsPeerCount, 1);
        QVERIFY(!m_state->isOnlineWithoutPeers());
        QCOMPARE(m_state->serverInfo()->ipfsPeerID, u"12D3KooWx"_s); // the rest as the probe found it
        QCOMPARE(changed.size(), 1);
        QCoro::waitFor(m_state->sampleTraffic()); // the same count: nothing to tell
        QCOMPARE(changed.size(), 1);
    }

    // A traffic sample still waiting for the node when it is shut down ends with the shutdown,
    // instead of staying suspended for as long as the program runs.
    void shutdownEndsPendingCalls()
    {
        m_stub->answer("/webui", {});
        // The third value holds the reply back, so the sample is still waiting when the shutdown
        // comes.
        m_stub->answer("/api/v0/stats/bw", {200, R"({"TotalIn":5,"TotalOut":6,"RateIn":0.5,"RateOut":1})"_ba, 60000});
        QCoro::waitFor(m_state->updateOnlineStatus());
        // A QCoro task starts running when it is called, not when it is awaited. The task is kept
        // so that its end can be checked later.
        const QCoro::Task<> sample = m_state->sampleTraffic();
        // Waits until the request has reached the stub; otherwise the shutdown might come before
        // there was a call to end.
        QTRY_COMPARE(m_stub->count("/api/v0/stats/bw"), 1);
        QVERIFY(!sample.isReady());
        // Has to be registered before the shutdown that causes the message. QTest also fails the
        // test if the message never comes, so this checks that the ended call is reported.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Failed to get IPFS bandwidth stats: .*"_s));
        QCoro::waitFor(m_daemon->shutdown());
        QVERIFY(sample.isReady());
        QVERIFY(m_state->bandwidths().isEmpty());
        // Until the next launch, calls fail without reaching the node.
        QVERIFY(!QCoro::waitFor(m_daemon->runAPICommand(u"pin/add"_s, {}, 5)));
        QCOMPARE(m_stub->count("/api/v0/pin/add"), 0);
    }

    void repoSize()
    {
        // The reply's path ends in a slash that the application's own path lacks, and still has to
        // pass as the same repository.
        m_stub->answer("/api/v0/repo/stat", {200, repoStat(IPFSCommand::repoPath() + u"/"_s, 4096)});
        QVERIFY(QCoro::waitFor(m_state->calculateRepoSize()));
        QCOMPARE(m_state->repoSize(), 4096);
        QVERIFY(!m_state->isCalculatingRepoSize());
    }

    void repoSizeOfAnotherNode()
    {
        // The path is that of a different repository, as when another node answers on the port.
        // Its size mustn't be shown as the application's own, so the call fails and the size stays
        // unset.
        m_stub->answer("/api/v0/repo/stat", {200, repoStat(u"/home/other/.ipfs"_s, 4096)});
        const auto result = QCoro::waitFor(m_state->calculateRepoSize());
        QVERIFY(!result);
        QCOMPARE(result.error().kind, VorletError::IPFSAPIError);
        QCOMPARE(m_state->repoSize(), std::nullopt);
        // The mark is cleared on failure as well; if it stayed, later calculations would return at
        // once, as the next test shows.
        QVERIFY(!m_state->isCalculatingRepoSize());
    }

    void repoSizeOnlyOnceAtATime()
    {
        m_stub->answer("/api/v0/repo/stat", {200, repoStat(IPFSCommand::repoPath(), 10), 300});
        auto first = m_state->calculateRepoSize();
        // The mark is set before the first call suspends, which is what lets the second call see
        // it.
        QVERIFY(m_state->isCalculatingRepoSize());
        // The second call reports success though no size is known yet. Success here means only
        // that a calculation is under way or done.
        QVERIFY(QCoro::waitFor(m_state->calculateRepoSize())); // returns at once
        // The second call came back before even the first one's request had arrived, so it can't
        // have waited for it.
        QCOMPARE(m_stub->requests().size(), 0);
        QVERIFY(QCoro::waitFor(first));
        QCOMPARE(m_stub->count("/api/v0/repo/stat"), 1);
        QCOMPARE(m_state->repoSize(), 10);
    }

    void launchIsAnnounced()
    {
        QSignalSpy posted(&Vorlet::Model::NotificationCenter::instance(), &Vorlet::Model::NotificationCenter::posted);
        QSignalSpy launched(m_state.operator->(), &IPFSState::daemonLaunched);
        m_state->onDaemonLaunched();
        QVERIFY(posted.isEmpty()); // the callers go on first
        // The notifications are posted later, from the event loop, which this macro keeps running
        // while it waits.
        QTRY_COMPARE(posted.size(), 3);
        QCOMPARE(launched.size(), 1);
        // Gathered by name, so the test doesn't depend on the order of posting. In each entry
        // argument 0 is the name and argument 1 what it carries.
        QMap<QString, QVariant> byName;
        for (const QList<QVariant> &notification : posted)
            byName.insert(notification.at(0).toString(), notification.at(1));
        // This notification carries the API port, which init() set to the stub's.
        QCOMPARE(byName.value(u"VorletUpdateArticleViewRuleList"_s), QVariant::fromValue(m_stub->port()));
        QVERIFY(byName.contains(u"PublishedFoldersDashboardProcessUnpublishedFoldersNotification"_s));
        QVERIFY(byName.contains(u"VorletKeyManagerReloadUINotification"_s));
    }

    void startUpFollowsTheUserChoice_data()
    {
        QTest::addColumn<QVariant>("choice");
        QTest::addColumn<bool>("launched");
        // An invalid QVariant means that nothing is stored, and that counts as switched on.
        QTest::newRow("never-chosen") << QVariant() << true;
        QTest::newRow("switched-on") << QVariant(true) << true;
        QTest::newRow("switched-off") << QVariant(false) << false;
    }
    void startUpFollowsTheUserChoice()
    {
        QFETCH(QVariant, choice);
        QFETCH(bool, launched);
        if (choice.isValid())
            QSettings().setValue(QLatin1String(IPFSState::lastUserLaunchStateKey), choice);
        // A daemon that hasn't been given ports, unlike m_daemon, so that start() has to set the
        // node up and choose them.
        IPFSDaemon daemon;
        IPFSState state(daemon);
        QCoro::waitFor(state.start());
        // The repository is created in every row: the user's choice decides about the launch, not
        // about the set-up.
        QVERIFY(m_node->commands().contains(u"init"_s));
        if (!daemon.apiPort())
            QSKIP("every API port of the application's range is held by another process on this machine");
        QCOMPARE(state.apiPort(), *daemon.apiPort());
        // The daemon command may come after start() has ended, so it is waited for.
        if (launched)
            QTRY_VERIFY(!m_node->commands().filter(u"daemon"_s).isEmpty());
        else
            QVERIFY(m_node->commands().filter(u"daemon"_s).isEmpty());
        QCoro::waitFor(daemon.shutdown());
    }

    void failedStartUpSaysWhy_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("reason");
        // The cause selects the obstacle in the test below, and the reason is the beginning of the
        // message expected for it.
        QTest::newRow("node-cannot-start")
            << u"unstartable"_s
            << u"The IPFS repository could not be created: The IPFS node program is missing from the application."_s;
        QTest::newRow("init-refused") << u"init"_s << u"The IPFS repository could not be created: refused: init"_s;
        QTest::newRow("every-api-port-taken") << u"api-ports"_s << u"Unable to find open API port for IPFS"_s;
        QTest::newRow("config-refused")
            << u"config"_s << u"The IPFS node's settings could not be written: refused: config Addresses.Swarm"_s;
    }
    void failedStartUpSaysWhy()
    {
        QFETCH(QString, cause);
        QFETCH(QString, reason);
        // Every port of an API range of the test's own is held until the cause is taken away:
        // no port another program holds (the application's node beside the test) is in it.
        std::optional<HeldPorts> held;
        // Only the API range is narrowed, and only in one row; the other ranges keep their
        // defaults.
        NodePortRanges ranges;
        if (cause == u"api-ports"_s) {
            held = holdPortRange(3);
            QVERIFY(held);
            ranges.api = held->range;
        } else if (cause == u"unstartable"_s) {
            m_node->setStartable(false);
        } else if (cause == u"init"_s) {
            // The value names the command that the fake node refuses, and the expected reason ends
            // with it: "refused: init".
            qputenv("FAKE_IPFS_FAIL", "init");
        } else {
            qputenv("FAKE_IPFS_FAIL", "config Addresses.Swarm*");
        }
        IPFSDaemon daemon(ranges);
        IPFSState state(daemon);
        QCoro::waitFor(state.start());
        QVERIFY(!state.online());
        // Only the beginning is compared, so further detail may follow the reason.
        QVERIFY2(state.reasonIPFSNotRunning().startsWith(reason), qPrintable(state.reasonIPFSNotRunning()));
        QVERIFY(!daemon.apiPort());
        QVERIFY(m_node->commands().filter(u"daemon"_s).isEmpty());
        // The obstacle must stay until this set-up is over; taken away too early, it could let the
        // set-up succeed and blur what the next launch does.
        QTRY_VERIFY(!daemon.settingUp()); // the set-up the launch asked for again has ended
        // The next launch sets the node up again, and goes on once the cause has gone.
        m_node->setStartable(true);
        // The variable belongs to the whole test process and would make the tests that follow fail
        // as well.
        qunsetenv("FAKE_IPFS_FAIL");
        held.reset();
        m_node->reset();
        // The result tells of this call alone: it fails for want of ports, but leaves behind a
        // set-up that launches the node when it is done.
        const Vorlet::Result<> again = QCoro::waitFor(daemon.launch());
        QVERIFY(!again); // this one still lacks its ports, and sets up with a launch behind it
        // Set-up and launch both have to run before the command appears, so the wait is longer
        // than the macro's usual five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!m_node->commands().filter(u"daemon"_s).isEmpty(), 10000);
        QCoro::waitFor(daemon.shutdown());
    }

    void byteCounts()
    {
        // Units go in steps of 1000, not 1024: 999 is still written in bytes, 1000 becomes 1.0 kB,
        // and 2500000 / 1000000 gives 2.5 MB.
        QCOMPARE(IPFSState::formatByteCount(999), u"999 bytes"_s);
        QCOMPARE(IPFSState::formatByteCount(1000), u"1.0 kB"_s);
        QCOMPARE(IPFSState::formatByteCount(2500000), u"2.5 MB"_s);
    }

private:
    // Optional, so that the objects can be built and destroyed at set times: the node once for the
    // run, the rest around each test. In the declared order the state is also destroyed before the
    // daemon it was built on.
    std::optional<FakeNode> m_node;
    std::optional<StubNodeApi> m_stub;
    std::optional<IPFSDaemon> m_daemon;
    std::optional<IPFSState> m_state;
};

// Runs the tests under a QCoreApplication, which supplies the event loop for the coroutines and
// timed waits without needing a display.
QTEST_GUILESS_MAIN(TestIPFSState)
#include "tst_ipfsstate.moc"
