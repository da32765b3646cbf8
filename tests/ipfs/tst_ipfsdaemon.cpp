/*
 * Takes the node controller through its life against a fake executable and a stub API: key and
 * file commands, the choice of ports, writing the configuration, launch, readiness and shutdown.
 * Commands go to the fake, whose behaviour is set by environment variables and which records what
 * it was given, while HTTP calls go to the stub. The fake is shared by the whole run; controller,
 * state and stub are new for each test. The state object refers to the controller, so it is made
 * after it and dropped before it, also where a test replaces the controller by one with its own
 * port ranges.
 */
#include "fakenode.h"
#include "heldports.h"
#include "stubnodeapi.h"

#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <signal.h>

using namespace Qt::StringLiterals;
using namespace Vorlet::Ipfs;
using Vorlet::VorletError;

// Expects the messages in the list: "I:" info, "E:" error (critical); ".*" in a text matches anything.
static void expectLog(const QStringList &messages)
{
    for (const QString &message : messages) {
        // Anything that does not start with E: counts as info. The two characters of the mark are
        // cut off before matching.
        const QtMsgType type = message.startsWith(u"E:"_s) ? QtCriticalMsg : QtInfoMsg;
        // Escaping first makes brackets and dots in the message literal; the escaped .* is then
        // turned back into a wildcard, so "cause: .*" accepts whatever the system reports.
        const QString pattern = QRegularExpression::escape(message.mid(2)).replace(u"\\.\\*"_s, u".*"_s);
        // With both ends anchored, extra text around the message is not accepted. An announced
        // message that never comes fails the test too.
        QTest::ignoreMessage(type, QRegularExpression(u"^"_s + pattern + u"$"_s));
    }
}

// Holds the port, on all IPv4 addresses as the node would, until destroyed.
static std::unique_ptr<QTcpServer> hold(quint16 port)
{
    auto server = std::make_unique<QTcpServer>();
    // Null tells the caller that the port is taken; the callers check the pointer before they rely
    // on the port being held.
    if (!server->listen(QHostAddress::AnyIPv4, port))
        return nullptr;
    return server;
}

// init and cleanup run around each row of a table, so a node started for one row is stopped before
// the next begins.
class TestIPFSDaemon final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_node.emplace(); }
    void init()
    {
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        m_node->reset();
        m_daemon.emplace();
        // Shortens the wait for a node that does not stop, which the shutdown test and cleanup
        // would otherwise sit through.
        m_daemon->setShutdownTimeout(std::chrono::milliseconds(500));
        // The state is given the controller by reference, so the controller has to exist first.
        m_state.emplace(*m_daemon);
        m_stub.emplace();
    }
    void cleanup()
    {
        // A shutdown is needed only if a daemon command was recorded; other tests have no node to
        // stop.
        if (!m_node->commands().filter(u"daemon"_s).isEmpty()) {
            // With these still set, the shutdown below would itself hang or be refused.
            qunsetenv("FAKE_IPFS_SHUTDOWN_HANGS");
            qunsetenv("FAKE_IPFS_FAIL");
            QCoro::waitFor(m_daemon->shutdown()); // ends any node a test left running
        }
        // The state refers to the controller and goes first; the controller in turn goes before
        // the stub its calls are sent to.
        m_state.reset();
        m_daemon.reset();
        m_stub.reset();
    }

    // Four operations share one pattern: log a start line, run one command and take the identifier
    // from its output. Each gets five outcomes, 20 rows in all, so a difference between them in
    // trimming or in the wording of errors shows up.
    void identifierOperations_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("unstartable");
        QTest::addColumn<QString>("result"); // empty: fails
        QTest::addColumn<QStringList>("log");
        // runFailed is logged when the process could not be run, returned when it ended with a
        // status other than 0, and notText when its output is not UTF-8.
        struct Texts { QString op, subject, start, runFailed, returned, notText, success; };
        const QList<Texts> operations{
            {u"getFileCIDv0"_s, u"/tmp/a file.txt"_s, u"Checking file /tmp/a file.txt CIDv0"_s,
             u"Failed to check file CIDv0"_s, u"Failed to add check file CIDv0"_s, u"Failed to check file CIDv0"_s,
             u"File /tmp/a file.txt CIDv0 Qm1"_s},
            {u"addDirectory"_s, u"/tmp/site"_s, u"Adding directory /tmp/site to IPFS"_s,
             u"Failed to add directory to IPFS"_s, u"Failed to add directory to IPFS"_s,
             u"Failed to parse directory CID"_s, u"Added directory /tmp/site to IPFS, CID Qm1"_s},
            {u"generateKey"_s, u"site"_s, u"Generating IPFS keypair for site"_s, u"Failed to generate IPFS keypair"_s,
             u"Failed to generate IPFS keypair"_s, u"Failed to parse generated IPFS keypair"_s,
             u"Generated IPFS keypair: id Qm1"_s},
            {u"removeKey"_s, u"site"_s, u"Removing IPFS keypair for site"_s, u"Failed to remove IPFS keypair"_s,
             u"Failed to remove IPFS keypair"_s, u"Failed to parse removed IPFS keypair"_s,
             u"Removed IPFS keypair: id Qm1"_s},
        };
        for (const Texts &t : operations) {
            const QByteArray op = t.op.toUtf8();
            QTest::addRow("%s-line-end", op.constData()) << t.op << "Qm1\\n"_ba << 0 << false << u"Qm1"_s
                                            << QStringList{u"I:"_s + t.start, u"I:"_s + t.success};
            // Blanks and tabs around the identifier are dropped along with the line end: two
            // blanks, a tab, Qm1, a blank and a line end give Qm1.
            QTest::addRow("%s-blanks-before", op.constData()) << t.op << "  \\tQm1 \\n"_ba << 0 << false << u"Qm1"_s
                                                 << QStringList{u"I:"_s + t.start, u"I:"_s + t.success};
            // Output that came with a failing status must not be taken for an identifier. The log
            // quotes both streams; the empty line before [stderr] comes from the line end of the
            // output itself.
            QTest::addRow("%s-status", op.constData()) << t.op << "partial\\n"_ba << 1 << false << QString()
                                          << QStringList{u"I:"_s + t.start,
                                                         u"E:"_s + t.returned + u": process returned 1\n[stdout]\npartial\n\n[stderr]\nno space"_s};
            // ff and fe are not UTF-8, so the log gives their number instead of the bytes.
            QTest::addRow("%s-not-utf8", op.constData()) << t.op << "\\xff\\xfe"_ba << 0 << false << QString()
                                            << QStringList{u"I:"_s + t.start, u"E:"_s + t.notText + u": 2 bytes"_s};
            QTest::addRow("%s-unstartable", op.constData()) << t.op << QByteArray() << 0 << true << QString()
                                               << QStringList{u"I:"_s + t.start,
                                                              u"E:"_s + t.runFailed + u": error when running IPFS process, cause: .*"_s};
        }
    }
    void identifierOperations()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, output);
        QFETCH(int, status);
        QFETCH(bool, unstartable);
        QFETCH(QString, result);
        QFETCH(QStringList, log);
        qputenv("FAKE_IPFS_STDOUT", output);
        qputenv("FAKE_IPFS_STATUS", QByteArray::number(status));
        // The expected log of the failing row ends with this text, so the other rows leave the
        // error stream empty.
        if (status != 0)
            qputenv("FAKE_IPFS_STDERR", "no space");
        m_node->setStartable(!unstartable);
        expectLog(log);
        Vorlet::Result<QString> answer;
        // This operation is static and returns its result directly; the others are coroutines of
        // the controller and have to be waited for.
        if (operation == u"getFileCIDv0"_s) {
            answer = IPFSDaemon::getFileCIDv0(u"/tmp/a file.txt"_s);
            // The dash stands for no recorded command, which is what an executable that cannot
            // start leaves behind.
            QCOMPARE(m_node->commands().value(0, u"-"_s), unstartable ? u"-"_s : u"add /tmp/a file.txt --quieter --cid-version=0 --pin"_s);
        } else if (operation == u"addDirectory"_s) {
            answer = QCoro::waitFor(m_daemon->addDirectory(u"/tmp/site"_s));
            QCOMPARE(m_node->commands().value(0, u"-"_s), unstartable ? u"-"_s : u"add -r /tmp/site --cid-version=1 --quieter"_s);
        } else if (operation == u"generateKey"_s) {
            answer = QCoro::waitFor(m_daemon->generateKey(u"site"_s));
            QCOMPARE(m_node->commands().value(0, u"-"_s), unstartable ? u"-"_s : u"key gen site"_s);
        } else {
            QCoro::waitFor(m_daemon->removeKey(u"site"_s)); // never fails
            QCOMPARE(m_node->commands().value(0, u"-"_s), unstartable ? u"-"_s : u"key rm site"_s);
            // removeKey hands back no result. Its failures show in the expected log alone, so the
            // comparisons below do not apply.
            return;
        }
        // A failure reads as an empty string, as the failing rows have it; the kind is then
        // checked separately.
        QCOMPARE(answer.value_or(QString()), result);
        if (!answer)
            QCOMPARE(answer.error().kind, VorletError::IPFSError);
    }

    // A key exists if its name equals a whole line of the list, case included. Blanks are cut from
    // the ends of the whole output but not from the lines within: a single line of blanks, site,
    // blank and tab matches site, while a line " site" between two others does not. An empty name
    // matches nothing, although the output has an empty line.
    void checkKeyExists_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exists");
        QTest::newRow("listed") << "self\\nsite\\n"_ba << 0 << u"site"_s << true;
        QTest::newRow("only-a-prefix") << "self\\nsite-2\\n"_ba << 0 << u"site"_s << false;
        QTest::newRow("prefix-of-name") << "self\\nsi\\n"_ba << 0 << u"site"_s << false;
        QTest::newRow("other-case") << "self\\nSite\\n"_ba << 0 << u"site"_s << false;
        QTest::newRow("blank-inside-list") << "self\\n site\\nother\\n"_ba << 0 << u"site"_s << false;
        QTest::newRow("blanks-at-list-ends") << "  site \\t"_ba << 0 << u"site"_s << true;
        QTest::newRow("crlf") << "self\\r\\nsite\\r\\n"_ba << 0 << u"site"_s << true;
        QTest::newRow("empty-name") << "self\\n\\nsite\\n"_ba << 0 << QString() << false;
        // The name is in the output, but the list came with status 1 and is not used; the answer
        // is a plain no, not an error.
        QTest::newRow("listing-failed") << "site\\n"_ba << 1 << u"site"_s << false;
    }
    void checkKeyExists()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, status);
        QFETCH(QString, name);
        QFETCH(bool, exists);
        qputenv("FAKE_IPFS_STDOUT", output);
        qputenv("FAKE_IPFS_STATUS", QByteArray::number(status));
        expectLog({u"I:Check IPFS keypair exists: "_s + name});
        QCOMPARE(QCoro::waitFor(m_daemon->checkKeyExists(name)).value(), exists);
        QCOMPARE(m_node->commands(), QStringList{u"key list"_s});
    }

    // Output that is not text is logged and answered with false. An executable that cannot start
    // is an error instead, so the caller can tell "no such key" from "could not look". Its kind is
    // not IPFSError, unlike that of the failed identifier operations above.
    void checkKeyExistsFailures()
    {
        qputenv("FAKE_IPFS_STDOUT", "\\xff\\xfe");
        expectLog({u"I:Check IPFS keypair exists: site"_s, u"E:Failed to parse list IPFS keypairs: 2 bytes"_s});
        QCOMPARE(QCoro::waitFor(m_daemon->checkKeyExists(u"site"_s)).value(), false);

        m_node->setStartable(false);
        const auto unstartable = QCoro::waitFor(m_daemon->checkKeyExists(u"site"_s));
        QVERIFY(!unstartable);
        QVERIFY(unstartable.error().kind != VorletError::IPFSError);
    }

    void setupWritesTheConfiguration()
    {
        // The expected ports are found with the same search that setup uses, so the test also
        // passes where another program holds the first ports of a range. It needs one free port in
        // each range, and they must stay free until setup has run.
        const quint16 swarm = *IPFSDaemon::scoutPort(4001, 4011);
        const quint16 api = *IPFSDaemon::scoutPort(5981, 5991);
        const quint16 gateway = *IPFSDaemon::scoutPort(18181, 18191);
        expectLog({u"I:Initializing IPFS config"_s, u"I:IPFS Initialized"_s,
                   u"I:Updated swarm port: "_s + QString::number(swarm), u"I:Updated API port: "_s + QString::number(api),
                   u"I:Updated gateway port: "_s + QString::number(gateway), u"I:IPFS Setup Completed"_s});
        // With false, setup writes the configuration and stops there; with true, as in later
        // tests, it goes on to launch the node.
        QCoro::waitFor(m_daemon->setup(false));
        const QStringList commands = m_node->commands();
        // One init, three addresses and four further settings. The order matters as well: the
        // origins at index 6 contain the API port, so that port must be settled before.
        QCOMPARE(commands.size(), 8);
        QCOMPARE(commands.at(0), u"init"_s);
        QCOMPARE(commands.at(1), IPFSCommand::updateSwarmPort(swarm).arguments.join(u' '));
        QCOMPARE(commands.at(2), IPFSCommand::updateAPIPort(api).arguments.join(u' '));
        QCOMPARE(commands.at(3), IPFSCommand::updateGatewayPort(gateway).arguments.join(u' '));
        // No peering peer is built in.
        QCOMPARE(commands.at(4), u"config Peering.Peers [] --json"_s);
        QCOMPARE(commands.at(5), uR"(config Swarm.ConnMgr {"GracePeriod":"20s","HighWater":240,"LowWater":120,"Type":"basic"} --json)"_s);
        // No web origin but the node's own loopback pages may drive the API from a browser.
        QCOMPARE(commands.at(6), u"config API.HTTPHeaders.Access-Control-Allow-Origin [\"http://127.0.0.1:%1\",\"http://localhost:%1\"] --json"_s.arg(api));
        QCOMPARE(commands.at(7), uR"(config API.HTTPHeaders.Access-Control-Allow-Methods ["PUT","POST"] --json)"_s);
        // Controller and state must name the same ports, and the gateway address is built from the
        // port that was written.
        QCOMPARE(m_daemon->apiPort(), api);
        QCOMPARE(m_state->apiPort(), api);
        QCOMPARE(m_state->swarmPort(), swarm);
        QCOMPARE(m_state->getGateway(), u"http://127.0.0.1:"_s + QString::number(gateway));
        // The mark has to be cleared at the end, because a setup asked for while it is set is
        // dropped.
        QVERIFY(!m_daemon->settingUp());
    }

    // The peering peers are the user's setting, kept entry by entry; a broken entry is left out
    // and the rest still reach the node.
    void peeringPeersComeFromTheSetting()
    {
        // Settings outlast a test run, so a list left there earlier has to go before the default
        // can be checked. Without a setting the list is empty.
        QSettings().remove(QLatin1String(IPFSDaemon::peeringPeersKey));
        QCOMPARE(IPFSDaemon::peeringPeers(), QJsonArray());

        const QJsonObject good{{u"ID"_s, u"12D3KooWRBy97UB99e3J6hiPesre1MZeuNQvfan4gBziswrRJsNK"_s},
                               {u"Addrs"_s, QJsonArray{u"/dnsaddr/peering.example.org"_s}}};
        // After the good entry come four broken ones: no ID, addresses as a plain string instead
        // of a list, a number among the addresses, and an entry that is no object.
        const QJsonArray configured{good,
                                    QJsonObject{{u"Addrs"_s, QJsonArray{u"/dnsaddr/no-id.example.org"_s}}},
                                    QJsonObject{{u"ID"_s, u"12D3KooWBad"_s}, {u"Addrs"_s, u"/dnsaddr/x"_s}},
                                    QJsonObject{{u"ID"_s, u"12D3KooWBad"_s}, {u"Addrs"_s, QJsonArray{7}}},
                                    u"not an object"_s};
        QSettings().setValue(QLatin1String(IPFSDaemon::peeringPeersKey), configured.toVariantList());
        // One announcement covers one message, so the same text is announced four times, once for
        // each broken entry.
        for (int skipped = 0; skipped < 4; ++skipped)
            QTest::ignoreMessage(QtInfoMsg, "Skipped a peering peer without an identity or with bad addresses");
        QCOMPARE(IPFSDaemon::peeringPeers(), QJsonArray{good});
        // Setup reads this setting, so the list must not stay behind for the tests that follow.
        QSettings().remove(QLatin1String(IPFSDaemon::peeringPeersKey));
    }

    // What counts is the config file, not whether the folder is empty: with just a stray file in
    // it the repository is still initialised, while an existing config is left alone.
    void repositoryIsInitialisedOnlyWithoutConfig_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("init");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("stray-file") << u".DS_Store"_s << true;
        QTest::newRow("initialised") << u"config"_s << false;
    }
    void repositoryIsInitialisedOnlyWithoutConfig()
    {
        QFETCH(QString, entry);
        QFETCH(bool, init);
        // The empty name stands for a folder without files, so nothing is created in that row.
        if (!entry.isEmpty()) {
            QFile file(QDir(IPFSCommand::repoPath()).filePath(entry));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCoro::waitFor(m_daemon->setup(false));
        // If init runs it is the first command; otherwise the first one is already a setting.
        QCOMPARE(m_node->commands().value(0) == u"init"_s, init);
    }

    void takenPortIsSkipped()
    {
        // A swarm range of the test's own whose first port stays held: the next one is taken.
        std::optional<HeldPorts> held = holdPortRange(3);
        QVERIFY(held);
        // Destroying the second and third server frees their ports, while the range still covers
        // all three. The search therefore has to pass over the first port and take the next.
        held->servers.resize(1);
        NodePortRanges ranges;
        ranges.swarm = held->range;
        // emplace destroys the old controller, so the state that refers to it has to go first and
        // is made again for the new one.
        m_state.reset();
        m_daemon.emplace(ranges);
        m_state.emplace(*m_daemon);
        QCoro::waitFor(m_daemon->setup(false));
        QCOMPARE(m_daemon->swarmPort(), std::optional<quint16>(quint16(held->range.first + 1)));
    }

    // The range includes its last port. With ten of eleven ports held the search must still reach
    // the eleventh, and with that one held too it gives no port.
    void lastPortOfRangeIsTried()
    {
        std::optional<HeldPorts> held = holdPortRange(11);
        QVERIFY(held);
        const PortRange range = held->range;
        held->servers.pop_back(); // all but the last port of the range stay held
        QCOMPARE(IPFSDaemon::scoutPort(range.first, range.last), std::optional<quint16>(range.last));
        // Taking the port again can fail if another program was quicker; the null pointer is
        // caught by the next line.
        held->servers.push_back(hold(range.last));
        QVERIFY(held->servers.back());
        QCOMPARE(IPFSDaemon::scoutPort(range.first, range.last), std::nullopt);
    }

    // A port whose last connections are still closing (as the gateway's are right after the
    // node stopped) is free for the next start; only a listener takes it.
    void closingConnectionsLeaveThePortFree()
    {
        const quint16 port = *IPFSDaemon::scoutPort(18181, 18191);
        {
            // The listener lives in this block alone. When the block ends the port has no listener
            // any more, but its last connection is still winding down in the system.
            const auto server = hold(port);
            QVERIFY(server);
            QTcpSocket client;
            client.connectToHost(QHostAddress::LocalHost, port);
            QVERIFY(client.waitForConnected(5000));
            QTRY_VERIFY(server->hasPendingConnections());
            std::unique_ptr<QTcpSocket> accepted(server->nextPendingConnection());
            accepted->write("bye");
            accepted->disconnectFromHost(); // the server side closes first: it lingers in TIME_WAIT
            // Either sign shows that what the server sent has reached the client. The client
            // closes only after that, so the server's side is the first to close.
            QTRY_VERIFY(client.state() == QAbstractSocket::UnconnectedState || client.bytesAvailable() > 0);
            client.close();
            QTRY_VERIFY(accepted->state() == QAbstractSocket::UnconnectedState);
        }
        // A range of one port, so the answer speaks for this port alone.
        QCOMPARE(IPFSDaemon::scoutPort(port, port), std::optional<quint16>(port));
        // The counterpart: with a real listener on the same port, the same search must find
        // nothing.
        const auto listener = hold(port);
        QVERIFY(listener);
        QCOMPARE(IPFSDaemon::scoutPort(port, port), std::nullopt);
    }

    // Each row lets one step of setup fail. The launched column tells whether the node is started
    // all the same, portsSet whether the controller got its ports. These are set once the three
    // addresses are written: a failure at the API port leaves them empty, one at the connection
    // manager does not. Peers and allowed methods are optional steps, while connection manager and
    // allowed origin stop the launch.
    void setupFailures_data()
    {
        QTest::addColumn<QByteArray>("failing");
        QTest::addColumn<bool>("holdSwarmRange");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("launched");
        QTest::addColumn<bool>("portsSet");
        QTest::newRow("init") << "init"_ba << false << u"Error Initializing IPFS"_s << false << false;
        QTest::newRow("no-swarm-port") << QByteArray() << true << u"Unable to find open swarm port for IPFS"_s << false << false;
        // A refused write of the address is logged in the same form as a range without an open
        // port.
        QTest::newRow("api-port-write") << "config Addresses.API*"_ba << false << u"Unable to find open API port for IPFS"_s << false << false;
        QTest::newRow("peers-go-on") << "config Peering.Peers*"_ba << false << u"Unable to set peers for IPFS"_s << true << true;
        QTest::newRow("conn-mgr-stops") << "config Swarm.ConnMgr*"_ba << false
                                        << u"Unable to set parameters for Swarm Connection Manager"_s << false << true;
        QTest::newRow("origin-stops") << "config API.HTTPHeaders.Access-Control-Allow-Origin*"_ba << false
                                      << u"Unable to set parameters for Access Control Allow Origin"_s << false << true;
        QTest::newRow("methods-go-on") << "config API.HTTPHeaders.Access-Control-Allow-Methods*"_ba << false
                                       << u"Unable to set parameters for Access Control Allow Methods"_s << true << true;
    }
    void setupFailures()
    {
        QFETCH(QByteArray, failing);
        QFETCH(bool, holdSwarmRange);
        QFETCH(QString, message);
        QFETCH(bool, launched);
        QFETCH(bool, portsSet);
        qputenv("FAKE_IPFS_FAIL", failing);
        // A swarm range of the test's own, every port of it held.
        std::optional<HeldPorts> held;
        if (holdSwarmRange) {
            held = holdPortRange(11);
            QVERIFY(held);
            NodePortRanges ranges;
            ranges.swarm = held->range;
            m_state.reset();
            m_daemon.emplace(ranges);
            // The new controller does not have the limit that init gave the old one.
            m_daemon->setShutdownTimeout(std::chrono::milliseconds(500));
            m_state.emplace(*m_daemon);
        }
        expectLog({u"I:"_s + message});
        QCoro::waitFor(m_daemon->setup(true));
        // The node's start may be recorded a little after setup has returned, so this side waits
        // for it; the other side expects no daemon command at all.
        if (launched)
            QTRY_VERIFY(m_node->commands().contains(u"daemon --migrate --enable-namesys-pubsub --enable-pubsub-experiment"_s));
        else
            QVERIFY(m_node->commands().filter(u"daemon"_s).isEmpty());
        // The gateway port is the last of the three to be written, so its presence stands for all
        // of them.
        QCOMPARE(m_daemon->gatewayPort().has_value(), portsSet);
        // Without a swarm port setup stops before it writes an address, so the other two addresses
        // are left alone as well.
        if (holdSwarmRange)
            QVERIFY(!m_node->commands().join(u'\n').contains(u"Addresses"_s));
    }

    void secondSetupIsDropped()
    {
        // Slows each command down, so the first setup is still running when the second is asked
        // for.
        qputenv("FAKE_IPFS_SLEEP", "0.1");
        auto first = m_daemon->setup(true);
        QVERIFY(m_daemon->settingUp());
        auto second = m_daemon->setup(true);
        // The second call is finished at once: it is dropped, not queued behind the first.
        QVERIFY(second.isReady());
        QCoro::waitFor(first);
        QCOMPARE(m_node->commands().count(u"init"_s), 1);
        QTRY_COMPARE(m_node->commands().filter(u"daemon"_s).size(), 1);
        // Gives an unwanted second launch time to show up before the count is checked again.
        QTest::qWait(300);
        QCOMPARE(m_node->commands().filter(u"daemon"_s).size(), 1);
    }

    // A launch without ports fails towards its caller but sets off a setup, which then launches
    // the node itself. The caller must not take the failure as the end of the matter.
    void launchWithoutPortsSetsUpFirst()
    {
        expectLog({u"I:Launching daemon"_s, u"I:IPFS is not ready, abort launching process, trying to setup again."_s});
        const auto launched = QCoro::waitFor(m_daemon->launch());
        QVERIFY(!launched);
        QCOMPARE(launched.error().kind, VorletError::IPFSError);
        // When launch returns, the setup is under way but no command has been recorded yet.
        QVERIFY(m_node->commands().isEmpty());
        QVERIFY(m_daemon->settingUp());
        QTRY_VERIFY(m_node->commands().contains(u"daemon --migrate --enable-namesys-pubsub --enable-pubsub-experiment"_s));
        // The setup runs on without a caller waiting for it; it has to finish before cleanup takes
        // the controller away.
        QTRY_VERIFY(!m_daemon->settingUp());
    }

    // The node's output arrives in pieces, parted by | in the rows. The marker "Daemon is ready"
    // must be found even when cut: "Dae", "mon is rea" and "dy" give one launch. A marker must not
    // be counted again with the next piece, so two markers in two pieces give two launches, not
    // three.
    void readiness_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("launches");
        QTest::newRow("one-chunk") << "Initializing daemon...\\nDaemon is ready\\n"_ba << 1;
        QTest::newRow("split-between-words") << "Initializing daemon...\\nDaemon is| ready\\n"_ba << 1;
        QTest::newRow("split-inside-word") << "Dae|mon is rea|dy\\n"_ba << 1;
        QTest::newRow("two-chunks-two-markers") << "Daemon is ready\\n|Daemon is ready\\n"_ba << 2;
        QTest::newRow("never-ready") << "Initializing daemon...\\nDaemon is not|\\n"_ba << 0;
    }
    void readiness()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, launches);
        m_stub->answer("/webui", {});
        // Once the node is ready the state takes the size of the repository from this answer; 4096
        // is expected at the end.
        m_stub->answer("/api/v0/repo/stat",
                       {200, QJsonDocument(QJsonObject{{u"RepoSize"_s, 4096}, {u"StorageMax"_s, 10}, {u"NumObjects"_s, 3},
                                                       {u"RepoPath"_s, IPFSCommand::repoPath()}, {u"Version"_s, u"12"_s}})
                                 .toJson()});
        m_daemon->usePorts(4001, m_stub->port(), 18181);
        qputenv("FAKE_IPFS_DAEMON_OUTPUT", output);
        // The spy needs a plain pointer, and operator-> gives the one to the object inside the
        // optional. It is attached before the launch so that no signal is missed.
        QSignalSpy launched(m_state.operator->(), &IPFSState::daemonLaunched);
        QStringList log{u"I:Launching daemon"_s};
        for (int i = 0; i < launches; ++i)
            log.append(u"I:Daemon launched"_s);
        expectLog(log);
        QVERIFY(QCoro::waitFor(m_daemon->launch()));
        // launch first sends a shutdown, which ends a node still running on this repository, and
        // then starts the new one.
        QTRY_COMPARE(m_node->commands(), (QStringList{u"shutdown"_s, u"daemon --migrate --enable-namesys-pubsub --enable-pubsub-experiment"_s}));
        QVERIFY(m_state->isOperating());
        if (launches == 0) {
            // Nothing signals that an event did not come, so the test waits a while and checks
            // that the state is still operating and not online.
            QTest::qWait(1500);
            QVERIFY(m_state->isOperating());
            QVERIFY(!m_state->online());
            return;
        }
        QTRY_COMPARE(launched.size(), launches);
        // Operating lasts from the launch until the node is ready; only then are online and the
        // size checked.
        QTRY_VERIFY(!m_state->isOperating());
        QVERIFY(m_state->online());
        QCOMPARE(m_state->repoSize(), qint64(4096));
    }

    // This node never reports that it is ready. The line on its error stream has to end the
    // operating state, or the state would wait for ever.
    void errorOutputEndsOperating()
    {
        m_daemon->usePorts(4001, m_stub->port(), 18181);
        qputenv("FAKE_IPFS_DAEMON_OUTPUT", "Initializing daemon...\\n");
        qputenv("FAKE_IPFS_DAEMON_STDERR", "Error: lock held\\n");
        QVERIFY(QCoro::waitFor(m_daemon->launch()));
        QVERIFY(m_state->isOperating());
        QTRY_VERIFY(!m_state->isOperating());
    }

    // A node that cannot start must not leave the state operating. The failure is logged twice,
    // once as an error and once as info, and is returned to the caller as an IPFSError.
    void launchThatCannotStart()
    {
        m_daemon->usePorts(4001, m_stub->port(), 18181);
        m_node->setStartable(false);
        expectLog({u"E:Failed to launch daemon: error when running IPFS process, cause: .*"_s,
                   u"I:Failed to launch daemon: .*"_s});
        const auto launched = QCoro::waitFor(m_daemon->launch());
        QVERIFY(!launched);
        QCOMPARE(launched.error().kind, VorletError::IPFSError);
        QVERIFY(!m_state->isOperating());
    }

    // Whether the shutdown command is refused or hangs, the failure is logged and the controller
    // then ends the node itself. Just in the first row does the node count as shut down by the
    // command.
    void shutdown_data()
    {
        QTest::addColumn<QByteArray>("failing");
        QTest::addColumn<bool>("hangs");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("stops") << QByteArray() << false << QStringList{u"I:Shutting down daemon"_s, u"I:Daemon shut down"_s};
        QTest::newRow("refused") << "shutdown"_ba << false
                                 << QStringList{u"I:Shutting down daemon"_s,
                                                u"E:Failed to shutdown daemon: process returned 1\n[stdout]\n\n[stderr]\nrefused: shutdown\n"_s,
                                                u"I:Daemon did not stop in time, ending it"_s};
        QTest::newRow("hangs") << QByteArray() << true
                               << QStringList{u"I:Shutting down daemon"_s,
                                              u"E:Failed to shutdown daemon: error when running IPFS process, cause: .*"_s,
                                              u"I:Daemon did not stop in time, ending it"_s};
    }
    void shutdown()
    {
        QFETCH(QByteArray, failing);
        QFETCH(bool, hangs);
        QFETCH(QStringList, log);
        m_daemon->usePorts(4001, m_stub->port(), 18181);
        qputenv("FAKE_IPFS_STUBBORN", "1");
        QVERIFY(QCoro::waitFor(m_daemon->launch()));
        // The fake node creates its pid file before it writes the number into it.
        const QString pidPath = QDir(IPFSCommand::repoPath()).filePath(u"fake-daemon.pid"_s);
        const auto readPid = [&pidPath] {
            QFile pidFile(pidPath);
            // A file that is not there and one still empty both give 0, so the wait below goes on
            // until a real number is in it. A pid of 0 must not reach kill, which would take it
            // for the test's own process group.
            return pidFile.open(QIODevice::ReadOnly) ? pid_t(pidFile.readAll().trimmed().toInt()) : pid_t(0);
        };
        QTRY_VERIFY(readPid() > 0);
        const pid_t pid = readPid();
        // Both variables are set after the launch, since a launch sends a shutdown command of its
        // own that would be refused or hang too.
        if (!failing.isEmpty())
            qputenv("FAKE_IPFS_FAIL", failing);
        if (hangs)
            qputenv("FAKE_IPFS_SHUTDOWN_HANGS", "1");
        expectLog(log);
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(m_daemon->shutdown());
        // The limit of 500 ms set in init bounds the wait, so even the hanging command leaves
        // plenty of room below 5 s.
        QVERIFY2(timer.elapsed() < 5000, "the shutdown is bounded");
        QVERIFY(!m_state->isOperating());
        // Signal 0 sends nothing and just asks whether the process exists. A process that has
        // ended but was not yet collected by its parent still counts, hence the repeated try.
        QTRY_VERIFY(::kill(pid, 0) != 0); // the node is gone
    }

    // Commands take turns with one another and hold up calls sent after them, but a call waiting
    // for its answer holds up neither. Otherwise a slow publish would block everything else the
    // controller does.
    void commandsWaitButApiCallsDoNot()
    {
        m_daemon->usePorts(4001, m_stub->port(), 18181);
        m_stub->answer("/api/v0/name/publish", {200, "{}", 1500});
        m_stub->answer("/api/v0/id", {});
        bool published = false;
        QCoro::connect(m_daemon->runAPICommand(u"name/publish"_s, {}, 10), this,
                       [&published](const Vorlet::Result<QByteArray> &) { published = true; });
        // A command runs while the publish still waits for its answer...
        qputenv("FAKE_IPFS_STDOUT", "self\\n");
        QVERIFY(!QCoro::waitFor(m_daemon->checkKeyExists(u"site"_s)).value());
        // The publish is answered after 1500 ms, so a command that had waited for it would find
        // published already true.
        QVERIFY(!published);
        // ...and a call sent while a command runs waits until it has finished.
        qputenv("FAKE_IPFS_SLEEP", "0.6");
        QElapsedTimer timer;
        timer.start();
        // Starts the command and keeps the task without waiting for it, so the call on the next
        // line is sent while the command sleeps for 0.6 s.
        auto adding = m_daemon->addDirectory(u"/tmp/site"_s);
        QVERIFY(QCoro::waitFor(m_daemon->runAPICommand(u"id"_s, {}, 10)));
        // The stub answers id at once, so a wait of 500 ms or more can come from the running
        // command alone.
        QVERIFY(timer.elapsed() >= 500);
        // By the time the call has its answer, the command before it must be finished.
        QVERIFY(adding.isReady());
        // Also keeps published alive until the callback, which refers to it, has run.
        QTRY_VERIFY(published);
    }

private:
    std::optional<FakeNode> m_node;
    std::optional<IPFSDaemon> m_daemon;
    // Declared after the controller it refers to and so destroyed before it, as cleanup does by
    // hand.
    std::optional<IPFSState> m_state;
    std::optional<StubNodeApi> m_stub;
};

QTEST_GUILESS_MAIN(TestIPFSDaemon)
#include "tst_ipfsdaemon.moc"
