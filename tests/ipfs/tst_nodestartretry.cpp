// A node that fails to start, with the real bundled node program in a temporary HOME: it is
// tried again after a while, and the state says when, until it runs or the user stops it.

#include "offlinerepo.h"

#include <ipfs/ipfscommand.h>
#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>

#include <platform/jsonsettings.h>

#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace Vorlet::Ipfs;

class TestNodeStartRetry final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("VORLET_RESOURCES_DIR", VORLET_BINARY_DIR "/bin/resources");
        Vorlet::installSettingsFormat();
        QVERIFY(OfflineRepo::prepare(IPFSCommand::repoPath()));
    }

    // A port is taken by another program after the set-up chose it: the node ends as it starts,
    // and is launched at once on another free port of its range, without the user seeing a
    // failed start.
    void takenPortIsChosenAgain_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("api") << u"api"_s;
        QTest::newRow("gateway") << u"gateway"_s;
        // The node starts without a swarm listener it cannot bind: it would run unreachable.
        QTest::newRow("swarm") << u"swarm"_s;
    }
    void takenPortIsChosenAgain()
    {
        QFETCH(QString, which);
        QSettings().remove(QLatin1String(IPFSState::lastUserLaunchStateKey));
        IPFSDaemon daemon;
        IPFSState state(daemon);
        state.setRetryDelays({30s});
        QCoro::waitFor(daemon.setup(false));
        const auto port = [&daemon, &which] {
            return which == u"api"_s ? daemon.apiPort() : which == u"gateway"_s ? daemon.gatewayPort() : daemon.swarmPort();
        };
        QVERIFY(port());
        const quint16 chosen = *port();
        QTcpServer holder;
        QVERIFY(holder.listen(which == u"swarm"_s ? QHostAddress::AnyIPv4 : QHostAddress::LocalHost, chosen));

        QVERIFY(QCoro::waitFor(state.launchNode()));
        QTRY_VERIFY_WITH_TIMEOUT(state.online() || state.nextLaunchAttempt(), 60'000);
        QVERIFY2(state.online(), qPrintable(state.reasonIPFSNotRunning()));
        QCOMPARE(state.reasonIPFSNotRunning(), QString());
        QVERIFY(port() && *port() != chosen);
        QCoro::waitFor(daemon.shutdown());
    }

    // The node's API port is taken by another program after the set-up chose it, and its range
    // has no other: the node ends as it starts. Once the port is free again, the next try brings
    // it up; a user who switched the node off meanwhile is not overruled.
    void failedStartIsTriedAgain_data()
    {
        QTest::addColumn<bool>("switchedOff");
        QTest::newRow("port-freed") << false;
        QTest::newRow("switched-off-meanwhile") << true;
    }
    void failedStartIsTriedAgain()
    {
        QFETCH(bool, switchedOff);
        QSettings().remove(QLatin1String(IPFSState::lastUserLaunchStateKey));
        // A port free now, from the system's share for ports of its choosing rather than the
        // node's range: the nodes of other tests running beside this one scout that range and
        // would take the port before it is held.
        quint16 only = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            only = probe.serverPort();
        }
        NodePortRanges ranges;
        ranges.api = {only, only};
        IPFSDaemon daemon(ranges);
        IPFSState state(daemon);
        state.setRetryDelays({1s, 3s});
        QCoro::waitFor(daemon.setup(false));
        QVERIFY(daemon.apiPort());
        auto holder = std::make_unique<QTcpServer>();
        QVERIFY(holder->listen(QHostAddress::LocalHost, *daemon.apiPort()));

        QVERIFY(QCoro::waitFor(state.launchNode())); // the program starts, and ends at once
        QTRY_VERIFY_WITH_TIMEOUT(state.nextLaunchAttempt().has_value(), 20'000);
        QVERIFY2(state.reasonIPFSNotRunning().contains(u"address already in use"_s), qPrintable(state.reasonIPFSNotRunning()));
        QVERIFY2(state.reasonIPFSNotRunning().contains(QRegularExpression(u"Trying again at \\d"_s)),
                 qPrintable(state.reasonIPFSNotRunning()));
        QVERIFY(!state.online());
        // The next try fails the same way, and waits longer.
        const QDateTime first = *state.nextLaunchAttempt();
        QTRY_VERIFY_WITH_TIMEOUT(state.nextLaunchAttempt() && *state.nextLaunchAttempt() > first.addMSecs(2000), 30'000);

        if (switchedOff) {
            QSettings().setValue(QLatin1String(IPFSState::lastUserLaunchStateKey), false);
            holder.reset();
            QTest::qWait(5000); // past the try that was due
            QVERIFY(!state.nextLaunchAttempt());
            QVERIFY(!daemon.daemonRunning());
            QVERIFY(!state.online());
            QSettings().remove(QLatin1String(IPFSState::lastUserLaunchStateKey));
            return;
        }
        holder.reset();
        QTRY_VERIFY_WITH_TIMEOUT(state.online(), 60'000);
        QCOMPARE(state.reasonIPFSNotRunning(), QString());
        QVERIFY(!state.nextLaunchAttempt());
        QCoro::waitFor(daemon.shutdown());
    }

    // Another program holds every port of the node's ranges, so no start can succeed, and the
    // next try is long off. Once it lets them go, the node comes up within seconds, not at that
    // try.
    void portsLetGoAreTakenUpSoon()
    {
        QSettings().remove(QLatin1String(IPFSState::lastUserLaunchStateKey));
        std::vector<std::unique_ptr<QTcpServer>> holders;
        QList<quint16> held;
        for (int i = 0; i < 3; ++i) {
            auto holder = std::make_unique<QTcpServer>();
            QVERIFY(holder->listen(QHostAddress::AnyIPv4, 0));
            held.append(holder->serverPort());
            holders.push_back(std::move(holder));
        }
        NodePortRanges ranges;
        ranges.swarm = {held[0], held[0]};
        ranges.api = {held[1], held[1]};
        ranges.gateway = {held[2], held[2]};
        IPFSDaemon daemon(ranges);
        IPFSState state(daemon);
        state.setRetryDelays({120s});
        QCoro::waitFor(daemon.setup(false));
        QVERIFY(!daemon.apiPort());
        QVERIFY(!QCoro::waitFor(state.launchNode()));
        QTRY_VERIFY_WITH_TIMEOUT(state.nextLaunchAttempt().has_value(), 20'000);
        QVERIFY(!state.online());

        holders.clear();
        QTRY_VERIFY_WITH_TIMEOUT(state.online(), 30'000);
        QCOMPARE(state.reasonIPFSNotRunning(), QString());
        QCOMPARE(daemon.apiPort(), std::optional<quint16>(held[1]));
        QCoro::waitFor(daemon.shutdown());
    }

private:
    QTemporaryDir m_home;
};

QTEST_GUILESS_MAIN(TestNodeStartRetry)
#include "tst_nodestartretry.moc"
