// Our node program as a peer on loopback: two nodes keep a peering connection, identify and
// ping each other and show it in `swarm peers` and `stats/bw`; the JavaScript libp2p peer
// (when node and its npm packages are there) connects to us and we to it.

#include "nodefixture.h"
#include "nodehttp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Posts one API command and hands back its JSON reply. The first argument is joined by '?' and
// later ones by '&', so swarm/peers with verbose=true becomes /api/v0/swarm/peers?verbose=true.
// Values are percent-encoded, names are sent as they are. The HTTP status is lost here, which is
// why badConnectArguments calls request() itself.
QJsonObject rpc(const NodeFixture &node, const QByteArray &path, const QList<QPair<QByteArray, QString>> &query = {})
{
    QByteArray target = "/api/v0/" + path;
    for (qsizetype i = 0; i < query.size(); ++i)
        target += (i ? "&" : "?") + query[i].first + '=' + QUrl::toPercentEncoding(query[i].second);
    return request(node.apiPort(), "POST", target).json();
}

QString peerIdOf(const NodeFixture &node)
{
    return rpc(node, "id")[u"ID"_s].toString();
}

QString swarmAddressOf(const NodeFixture &node)
{
    return u"/ip4/127.0.0.1/tcp/%1/p2p/"_s.arg(node.swarmPort()) + peerIdOf(node);
}

// The swarm/peers entry of `peer`, verbose; empty when not connected.
QJsonObject peerEntry(const NodeFixture &node, const QString &peer)
{
    // With nobody connected Peers is null, which toArray() turns into an empty array, so the loop
    // simply does not run.
    for (const QJsonValue &entry : rpc(node, "swarm/peers", {{"verbose", u"true"_s}})[u"Peers"_s].toArray())
        if (entry[u"Peer"_s].toString() == peer)
            return entry.toObject();
    return {};
}

// A connected peer without a finished ping is listed with the latency n/a, and a peer that is not
// connected gives an empty string; both count as not pinged.
bool pinged(const NodeFixture &node, const QString &peer)
{
    const QString latency = peerEntry(node, peer)[u"Latency"_s].toString();
    return !latency.isEmpty() && latency != u"n/a"_s;
}

// The JavaScript libp2p peer of tests/ipfsnode/libp2p-peer.mjs, driven line by line.
class JsPeer
{
public:
    // Starts the script and waits for its ready event, which brings the id and the first address.
    // On false, why says what is missing, so the caller can skip with that text.
    bool start(QString *why)
    {
        const QString node = QStandardPaths::findExecutable(u"node"_s);
        const QString folder = QStringLiteral(VORLET_BINARY_DIR "/npm-libp2p");
        if (node.isEmpty()) {
            *why = u"node is not installed"_s;
            return false;
        }
        if (!QFileInfo::exists(folder + u"/node_modules/libp2p/package.json"_s)) {
            *why = u"the JavaScript libp2p packages are not installed (tests/ipfsnode/npm-peers.sh)"_s;
            return false;
        }
        // The script resolves its packages from where it lies.
        const QString script = folder + u"/libp2p-peer.mjs"_s;
        // QFile::copy() does not write over an existing file; without the removal a script left by
        // an earlier run would be started instead of the current one.
        QFile::remove(script);
        QFile::copy(QFileInfo(QStringLiteral(VORLET_TEST_DATA)).path() + u"/libp2p-peer.mjs"_s, script);
        m_process.setWorkingDirectory(folder);
        m_process.start(node, {script});
        m_process.waitForStarted(10000);
        const QJsonObject ready = waitFor(u"ready"_s);
        m_id = ready[u"peer"_s].toString();
        m_address = ready[u"addrs"_s].toArray().first().toString();
        if (m_id.isEmpty())
            *why = u"the JavaScript peer did not start: "_s + QString::fromUtf8(m_process.readAllStandardError());
        return !m_id.isEmpty();
    }
    // Asks the script to end by itself and kills it after five seconds. The last wait lets a
    // killed process be collected before QProcess is destroyed.
    ~JsPeer()
    {
        if (m_process.state() == QProcess::Running) {
            m_process.write("quit\n");
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    QString id() const { return m_id; }
    QString address() const { return m_address; }
    void send(const QByteArray &line) { m_process.write(line + '\n'); }

    // The next event of this kind (for `peer`, if given); earlier events of it are kept too.
    QJsonObject waitFor(const QString &event, const QString &peer = {}, int timeoutMs = 15000)
    {
        // One deadline for the whole call: unrelated events that keep coming in do not prolong it.
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            // Goes from the oldest event on and takes out the match alone, so events of other
            // kinds or peers wait for a later call and the order of the calls may differ from that
            // of arrival.
            for (qsizetype i = 0; i < m_events.size(); ++i) {
                const QJsonObject e = m_events[i];
                if (e[u"event"_s].toString() == event && (peer.isEmpty() || e[u"peer"_s].toString() == peer)) {
                    m_events.removeAt(i);
                    return e;
                }
                if (e[u"event"_s].toString() == u"error"_s)
                    qWarning().noquote() << "JavaScript peer:" << e[u"message"_s].toString();
            }
            // Tested after the scan, so lines read in the last round are still looked at. Once the
            // script has ended, the call gives up at once instead of using up its time.
            if (deadline.hasExpired() || m_process.state() != QProcess::Running)
                return {};
            // Waits in slices of 1 to 200 ms: with 15 s left 200, with 50 ms left 50, and 1 when
            // the time has just run out.
            m_process.waitForReadyRead(int(std::max<qint64>(1, std::min<qint64>(200, deadline.remainingTime()))));
            // A half-received line stays in the buffer until its end arrives, so each parse sees a
            // full line. One that is no JSON object becomes an empty object, which matches no
            // event.
            while (m_process.canReadLine())
                m_events.append(QJsonDocument::fromJson(m_process.readLine()).object());
        }
    }

private:
    QProcess m_process;
    // Events read but not yet asked for, in order of arrival; waitFor() adds and removes them.
    QList<QJsonObject> m_events;
    QString m_id;
    QString m_address;
};

} // namespace

class TestSwarmNodes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void twoNodesPeer()
    {
        NodeFixture a;
        QVERIFY2(a.isReady(), qPrintable(a.errorString()));
        const QString aId = peerIdOf(a);
        const QJsonArray addresses = rpc(a, "id")[u"Addresses"_s].toArray();
        QVERIFY2(addresses.contains(swarmAddressOf(a)), QJsonDocument(addresses).toJson().constData());
        QVERIFY(rpc(a, "id")[u"Protocols"_s].toArray().contains(u"/ipfs/ping/1.0.0"_s));

        // b keeps a as its peering peer from the start.
        NodeFixture b(false);
        QVERIFY2(b.isReady(), qPrintable(b.errorString()));
        const QString peering = u"[{\"ID\":\"%1\",\"Addrs\":[\"/ip4/127.0.0.1/tcp/%2\"]}]"_s.arg(aId).arg(a.swarmPort());
        // The peering has to be in b's config before its daemon starts; b was made with false, so
        // nothing runs yet.
        QVERIFY(b.run({u"config"_s, u"Peering.Peers"_s, peering, u"--json"_s}).ok());
        QVERIFY2(b.startDaemon(), qPrintable(b.errorString()));
        const QString bId = peerIdOf(b);

        QTRY_VERIFY_WITH_TIMEOUT(!peerEntry(b, aId).isEmpty(), 10000);
        // 2 is outbound, 1 inbound: b dialled, a was dialled.
        QCOMPARE(peerEntry(b, aId)[u"Direction"_s].toInt(), 2);
        QCOMPARE(peerEntry(b, aId)[u"Addr"_s].toString(), u"/ip4/127.0.0.1/tcp/%1"_s.arg(a.swarmPort()));
        QCOMPARE(peerEntry(a, bId)[u"Direction"_s].toInt(), 1);
        QCOMPARE(peerEntry(a, bId)[u"Muxer"_s].toString(), u"/yamux/1.0.0"_s);
        // Each pings the other once identified.
        QTRY_VERIFY_WITH_TIMEOUT(pinged(a, bId) && pinged(b, aId), 10000);
        for (const NodeFixture *node : {&a, &b}) {
            const QJsonObject bandwidth = rpc(*node, "stats/bw");
            QVERIFY2(bandwidth[u"TotalIn"_s].toInteger() > 0 && bandwidth[u"TotalOut"_s].toInteger() > 0,
                     QJsonDocument(bandwidth).toJson().constData());
        }
        QVERIFY(rpc(a, "stats/bw", {{"peer", bId}})[u"TotalIn"_s].toInteger() > 0);

        // The command line asks the running daemon.
        QVERIFY(a.run({u"id"_s}).out.contains(swarmAddressOf(a).toLatin1()));
        const auto listed = a.run({u"swarm"_s, u"peers"_s});
        QVERIFY2(listed.ok(), listed.err.constData());
        QVERIFY2(listed.out.contains(QByteArray("/p2p/" + bId.toLatin1())), listed.out.constData());

        // Cut from a's side, the peering of b dials again.
        QCOMPARE(rpc(a, "swarm/disconnect", {{"arg", bId}})[u"Strings"_s].toArray().first().toString(),
                 u"disconnect "_s + bId + u" success"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!peerEntry(a, bId).isEmpty(), 15000);
    }

    // Another program on the swarm port costs the node its listener, not its start.
    void swarmPortTaken()
    {
        NodeFixture node(false);
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        QTcpServer holder;
        // Takes the port on all IPv4 addresses before the daemon asks for it; the fixture has
        // chosen the number already.
        QVERIFY(holder.listen(QHostAddress::AnyIPv4, quint16(node.swarmPort())));
        QVERIFY2(node.startDaemon(), qPrintable(node.errorString()));
        QVERIFY(node.daemonProcess()->readAllStandardError().contains("cannot listen on /ip4/0.0.0.0/tcp/"));
        // No peers is null here, not an empty array; a missing key would be undefined and fail
        // too.
        QCOMPARE(rpc(node, "swarm/peers")[u"Peers"_s], QJsonValue(QJsonValue::Null));
    }

    void offlineCommandLine()
    {
        NodeFixture node(false);
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        const auto peers = node.run({u"swarm"_s, u"peers"_s});
        QCOMPARE(peers.exitCode, 1);
        QVERIFY2(peers.err.contains("online mode"), peers.err.constData());
    }

    // Rows go from an address that cannot be parsed, over one without a peer id, to a dial that
    // finds nobody on port 1.
    void badConnectArguments_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::newRow("not a multiaddr") << u"/ip4/banana/tcp/1"_s << u"invalid multiaddr"_s;
        QTest::newRow("no peer id") << u"/ip4/127.0.0.1/tcp/1"_s << u"no /p2p/ peer id"_s;
        QTest::newRow("nobody listening")
            << u"/ip4/127.0.0.1/tcp/1/p2p/12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq"_s << u"failure"_s;
    }

    void badConnectArguments()
    {
        QFETCH(QString, address);
        QFETCH(QString, message);
        // Static, so one daemon serves all rows; the last check of each row makes sure it leaves
        // no connection behind for the next.
        static NodeFixture node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        const Reply reply = request(node.apiPort(), "POST", "/api/v0/swarm/connect?arg=" + QUrl::toPercentEncoding(address));
        QCOMPARE(reply.status, 500);
        QVERIFY2(reply.json()[u"Message"_s].toString().contains(message), reply.body.constData());
        QCOMPARE(rpc(node, "swarm/peers")[u"Peers"_s], QJsonValue(QJsonValue::Null));
    }

    void javascriptPeer()
    {
        JsPeer js;
        QString why;
        // The script is tried before a node is started, so a skip costs little.
        if (!js.start(&why))
            QSKIP(qPrintable(why));
        NodeFixture node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        const QString ours = peerIdOf(node);

        // It dials us, identifies us and pings us; we identify and ping it back.
        js.send("dial " + swarmAddressOf(node).toLatin1());
        QCOMPARE(js.waitFor(u"dialled"_s, ours)[u"peer"_s].toString(), ours);
        const QJsonObject identified = js.waitFor(u"identified"_s, ours);
        QCOMPARE(identified[u"agent"_s].toString(), u"vorlet-ipfsnode/0.15.0"_s);
        QVERIFY(identified[u"protocols"_s].toArray().contains(u"/ipfs/ping/1.0.0"_s));
        QVERIFY(identified[u"listen"_s].toArray().contains(u"/ip4/127.0.0.1/tcp/%1"_s.arg(node.swarmPort())));
        js.send("ping " + swarmAddressOf(node).toLatin1());
        // After a timeout waitFor() gives an empty object, which has no rtt, so this check covers
        // silence as well.
        QVERIFY(js.waitFor(u"pinged"_s).contains(u"rtt"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!peerEntry(node, js.id()).isEmpty(), 5000);
        QCOMPARE(peerEntry(node, js.id())[u"Direction"_s].toInt(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(pinged(node, js.id()), 10000);

        // And the other way: we dial it.
        rpc(node, "swarm/disconnect", {{"arg", js.id()}});
        QVERIFY(!js.waitFor(u"disconnected"_s, ours).isEmpty());
        // Both ends must have seen the cut before the new dial, or the old entry with Direction 1
        // could be taken for the new one.
        QTRY_VERIFY_WITH_TIMEOUT(peerEntry(node, js.id()).isEmpty(), 5000);
        const QJsonObject connected = rpc(node, "swarm/connect", {{"arg", js.address()}});
        QCOMPARE(connected[u"Strings"_s].toArray().first().toString(), u"connect "_s + js.id() + u" success"_s);
        QVERIFY(!js.waitFor(u"connected"_s, ours).isEmpty());
        // The identified event of the first connection was taken out of the queue above, so this
        // one has to come from the new connection.
        QVERIFY(!js.waitFor(u"identified"_s, ours).isEmpty());
        QCOMPARE(peerEntry(node, js.id())[u"Direction"_s].toInt(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(pinged(node, js.id()), 10000);
        js.send("peers");
        QVERIFY(js.waitFor(u"peers"_s)[u"peers"_s].toArray().contains(ours));
    }
};

QTEST_GUILESS_MAIN(TestSwarmNodes)
#include "tst_swarmnodes.moc"
