// Our node behind JavaScript circuit relays (libp2p's relay server from npm) on loopback: it
// reserves with the relay, and a peer whose dials to our direct addresses are refused finds us
// by our provider record and fetches a folder through the relay; another of our nodes dials us
// at our circuit address; a peer reachable only through the relay is dialled there by our node
// knowing only what its identify or the DHT said; reservations refused and relays that go away
// leave no circuit address behind. Skips when node or the packages (tests/ipfsnode/npm-peers.sh) are not there.

#include "jsscriptpeers.h"
#include "nodepeer.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString PackageFolder = QStringLiteral(VORLET_BINARY_DIR "/npm-libp2p");

bool havePackages()
{
    return !QStandardPaths::findExecutable(u"node"_s).isEmpty()
           && QFileInfo::exists(PackageFolder + u"/node_modules/@libp2p/circuit-relay-v2/package.json"_s);
}

// The JavaScript relays and peer: one node process, one JSON command and answer per line.
class JsRelays
{
public:
    bool start(QString *error)
    {
        if (!m_script.available()) {
            *error = u"the relay script did not start"_s;
            return false;
        }
        return true;
    }
    QJsonObject ask(const QJsonObject &command, int timeoutMs = 60000) { return m_script.ask(command, timeoutMs); }

private:
    JsScriptPeers m_script{u"relay-peers.mjs"_s, QStringLiteral(VORLET_RELAY_SCRIPT)};
};

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QTest::qWait(200);
    }
    return true;
}

// Our node with the relay client on and the relay as its one bootstrap peer.
bool startBehind(NodeFixture &node, const QString &relayAddress, QString *error)
{
    if (!node.isReady()
        || !node.run({u"config"_s, u"Bootstrap"_s, u"[\""_s + relayAddress + u"\"]"_s, u"--json"_s}).ok()
        || !node.run({u"config"_s, u"Swarm.RelayClient.Enabled"_s, u"true"_s, u"--json"_s}).ok()) {
        *error = u"cannot set up the repository: "_s + node.errorString();
        return false;
    }
    if (!node.startDaemon()) {
        *error = node.errorString();
        return false;
    }
    return true;
}

} // namespace

class TestJsRelay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fetchedThroughTheRelay()
    {
        if (!havePackages())
            QSKIP("node or the npm relay packages are not installed (tests/ipfsnode/npm-peers.sh)");
        JsRelays js;
        QString error;
        QVERIFY2(js.start(&error), qPrintable(error));
        const QJsonObject relay = js.ask({{u"op"_s, u"relay"_s}});
        QVERIFY_OK(relay);
        const QString relayId = relay[u"id"_s].toString();
        const QString relayAddress = relay[u"addrs"_s][0].toString();

        NodeFixture ours(false);
        QVERIFY2(startBehind(ours, relayAddress, &error), qPrintable(error));
        const QString ourId = peerIdOf(ours);
        QVERIFY2(waitFor([&] { return !circuitAddresses(ours).isEmpty(); }, 15000), "no reservation with the relay");
        QCOMPARE(circuitAddresses(ours), QStringList{relayAddress + u"/p2p-circuit/p2p/"_s + ourId});

        QTemporaryDir dir;
        const QString site = dir.filePath(u"site"_s);
        const TestFiles files = {{u"index.html"_s, "<h1>relayed</h1>"}, {u"media/big.bin"_s, randomBytes(600'000, 7)}};
        QVERIFY(writeFiles(site, files));
        const auto added = ours.run({u"add"_s, u"-r"_s, u"--quieter"_s, u"--cid-version=1"_s, site});
        QVERIFY2(added.ok(), added.err.constData());
        const QString cid = QString::fromLatin1(added.out.trimmed());
        QVERIFY(apiPost(ours, "/api/v0/pin/add?arg=" + cid.toLatin1()).contains(cid.toLatin1()));

        // A peer that cannot dial us finds our provider record, with the circuit address in it.
        // Nor can we dial it but through the relay: a direct dial of ours (to a peer our DHT
        // queries met, say) would carry the fetch past the relay.
        const QJsonObject peer = js.ask({{u"op"_s, u"peer"_s}, {u"relay"_s, 0}, {u"blockedPort"_s, ours.swarmPort()},
                                         {u"refuseDirect"_s, true}});
        QVERIFY_OK(peer);
        QStringList addresses;
        QVERIFY2(waitFor([&] {
                     const QJsonObject found = js.ask({{u"op"_s, u"providers"_s}, {u"cid"_s, cid}});
                     for (const QJsonValue &provider : found[u"providers"_s].toArray())
                         if (provider[u"id"_s].toString() == ourId)
                             for (const QJsonValue &address : provider[u"addrs"_s].toArray())
                                 addresses.append(address.toString());
                     return addresses.join(u' ').contains(u"/p2p-circuit"_s);
                 }, 30000),
                 qPrintable(addresses.join(u", "_s)));

        const QJsonObject fetched = js.ask({{u"op"_s, u"fetch"_s}, {u"cid"_s, cid}});
        QVERIFY_OK(fetched);
        QMap<QString, QString> digests;
        for (const QJsonValue &file : fetched[u"files"_s].toArray())
            digests.insert(file[u"path"_s].toString(), file[u"sha256"_s].toString());
        QCOMPARE(digests.size(), files.size());
        for (const auto &[name, bytes] : files)
            QCOMPARE(digests.value(name), sha256Hex(bytes));
        const QJsonArray remotes = js.ask({{u"op"_s, u"connections"_s}, {u"peer"_s, ourId}})[u"remotes"_s].toArray();
        QVERIFY(!remotes.isEmpty());
        for (const QJsonValue &remote : remotes)
            QVERIFY2(remote.toString().contains(u"/p2p/"_s + relayId + u"/p2p-circuit"_s), qPrintable(remote.toString()));

        // Another node of ours knows only our circuit address, and dials us through the relay.
        NodeFixture other;
        QVERIFY2(other.isReady(), qPrintable(other.errorString()));
        const QByteArray connected = apiPost(other, "/api/v0/swarm/connect?arg=" + circuitAddresses(ours).value(0).toLatin1());
        QVERIFY2(connected.contains(QByteArray("connect " + ourId.toLatin1() + " success")), connected.constData());
        const Reply file = request(other.gatewayPort(), "GET", "/ipfs/" + cid.toLatin1() + "/index.html", {}, 30);
        QCOMPARE(file.status, 200);
        QCOMPARE(file.body, "<h1>relayed</h1>"_ba);
    }

    // A peer that refuses every connection but those through the relay where it holds its
    // reservation: our node learns its circuit address from its identify (on a connection the
    // peer made and closed) or from its provider record, and reaches it through the relay.
    void peerBehindARelayIsDialledThere_data()
    {
        QTest::addColumn<bool>("byIdentify");
        QTest::newRow("told by identify") << true;
        QTest::newRow("found in the DHT") << false;
    }
    void peerBehindARelayIsDialledThere()
    {
        QFETCH(bool, byIdentify);
        if (!havePackages())
            QSKIP("node or the npm relay packages are not installed (tests/ipfsnode/npm-peers.sh)");
        JsRelays js;
        QString error;
        QVERIFY2(js.start(&error), qPrintable(error));
        const QJsonObject relay = js.ask({{u"op"_s, u"relay"_s}});
        QVERIFY_OK(relay);
        const QString relayId = relay[u"id"_s].toString();
        // Told by identify, our node knows nothing of the relay but what the peer said; in the
        // DHT, the peer does not dial our node either.
        NodeFixture ours(false);
        QJsonObject ask{{u"op"_s, u"peer"_s}, {u"reserve"_s, true}, {u"refuseDirect"_s, true}};
        if (!byIdentify)
            ask[u"blockedPort"_s] = ours.swarmPort();
        const QJsonObject peer = js.ask(ask);
        QVERIFY_OK(peer);
        const QString peerId = peer[u"id"_s].toString();
        const QString bootstrap = byIdentify ? u"[]"_s : u"[\""_s + relay[u"addrs"_s][0].toString() + u"\"]"_s;
        QVERIFY2(ours.isReady() && ours.run({u"config"_s, u"Bootstrap"_s, bootstrap, u"--json"_s}).ok()
                     && ours.startDaemon(),
                 qPrintable(ours.errorString()));
        const QByteArray ourId = peerIdOf(ours).toLatin1();
        const auto throughRelay = [&] {
            const QJsonArray peers = request(ours.apiPort(), "POST", "/api/v0/swarm/peers").json()[u"Peers"_s].toArray();
            for (const QJsonValue &connected : peers)
                if (connected[u"Peer"_s].toString() == peerId)
                    return connected[u"Addr"_s].toString().contains(u"/p2p/"_s + relayId + u"/p2p-circuit"_s);
            return false;
        };
        if (byIdentify) {
            QVERIFY_OK(js.ask({{u"op"_s, u"dial"_s}, {u"addr"_s, swarmAddress(ours)}}));
            // Its identify has told us the circuit address once the address book lists it.
            QVERIFY(waitFor([&] {
                const QJsonArray known = request(ours.apiPort(), "POST", "/api/v0/swarm/addrs").json()[u"Addrs"_s][peerId].toArray();
                return std::any_of(known.begin(), known.end(), [&](const QJsonValue &address) {
                    return address.toString().contains(u"/p2p/"_s + relayId + u"/p2p-circuit"_s);
                });
            }, 10000));
            QVERIFY_OK(js.ask({{u"op"_s, u"hangUp"_s}, {u"peer"_s, QString::fromLatin1(ourId)}}));
            QVERIFY(waitFor([&] { return !apiPost(ours, "/api/v0/swarm/peers").contains(peerId.toLatin1()); }, 10000));
            const QByteArray connected = apiPost(ours, "/api/v0/swarm/connect?arg=/p2p/" + peerId.toLatin1());
            QVERIFY2(connected.contains(QByteArray("connect " + peerId.toLatin1() + " success")), connected.constData());
            QVERIFY(throughRelay());
            return;
        }
        QJsonObject provided;
        QVERIFY(waitFor([&] { return (provided = js.ask({{u"op"_s, u"provide"_s}, {u"data"_s, u"behind the relay"_s}}))[u"ok"_s].toBool(); },
                        20000));
        const QByteArray cid = provided[u"cid"_s].toString().toLatin1();
        const Reply fetched = request(ours.gatewayPort(), "GET", "/ipfs/" + cid, {}, 60);
        QCOMPARE(fetched.status, 200);
        QCOMPARE(fetched.body, "behind the relay"_ba);
        QVERIFY(throughRelay());
    }

    // A relay that gives reservations of a few seconds: ours is renewed before each ends, so
    // our circuit address stays announced for several lifetimes, and a peer that can reach us
    // only through the relay still does at the end.
    void shortReservationsStayHeld()
    {
        if (!havePackages())
            QSKIP("node or the npm relay packages are not installed (tests/ipfsnode/npm-peers.sh)");
        JsRelays js;
        QString error;
        QVERIFY2(js.start(&error), qPrintable(error));
        const QJsonObject relay = js.ask({{u"op"_s, u"relay"_s}, {u"ttl"_s, 4000}});
        QVERIFY_OK(relay);
        NodeFixture ours(false);
        QVERIFY2(startBehind(ours, relay[u"addrs"_s][0].toString(), &error), qPrintable(error));
        QVERIFY2(waitFor([&] { return !circuitAddresses(ours).isEmpty(); }, 15000), "no reservation with the relay");
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 12000) {
            QVERIFY2(!circuitAddresses(ours).isEmpty(), qPrintable(u"lapsed after %1 ms"_s.arg(held.elapsed())));
            QTest::qWait(250);
        }
        QVERIFY_OK(js.ask({{u"op"_s, u"peer"_s}, {u"relay"_s, 0}, {u"blockedPort"_s, ours.swarmPort()}}));
        const QJsonObject dialled = js.ask({{u"op"_s, u"dial"_s}, {u"addr"_s, circuitAddresses(ours).value(0)}});
        QVERIFY_OK(dialled);
        QCOMPARE(dialled[u"peer"_s].toString(), peerIdOf(ours));
    }

    void noReservationLeavesNoCircuitAddress_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("the relay refuses") << true;
        QTest::newRow("the relay goes away") << false;
    }
    void noReservationLeavesNoCircuitAddress()
    {
        QFETCH(bool, refused);
        if (!havePackages())
            QSKIP("node or the npm relay packages are not installed (tests/ipfsnode/npm-peers.sh)");
        JsRelays js;
        QString error;
        QVERIFY2(js.start(&error), qPrintable(error));
        const QJsonObject relay = js.ask({{u"op"_s, u"relay"_s}, {u"maxReservations"_s, refused ? 0 : 15}});
        QVERIFY_OK(relay);
        NodeFixture ours(false);
        QVERIFY2(startBehind(ours, relay[u"addrs"_s][0].toString(), &error), qPrintable(error));
        const QByteArray relayId = relay[u"id"_s].toString().toLatin1();
        QVERIFY(waitFor([&] { return apiPost(ours, "/api/v0/swarm/peers").contains(relayId); }, 15000));
        if (refused) {
            QTest::qWait(3000);
            QVERIFY(circuitAddresses(ours).isEmpty());
            return;
        }
        QVERIFY(waitFor([&] { return !circuitAddresses(ours).isEmpty(); }, 15000));
        QVERIFY_OK(js.ask({{u"op"_s, u"stopRelay"_s}, {u"relay"_s, 0}}));
        QVERIFY2(waitFor([&] { return circuitAddresses(ours).isEmpty(); }, 10000), "the reservation outlived its relay");
    }
};

QTEST_GUILESS_MAIN(TestJsRelay)
#include "tst_jsrelay.moc"
