// AutoNAT, and hole punching's messages. AutoNAT runs on loopback against JavaScript libp2p
// peers (@libp2p/autonat): our client learns whether they can dial us back, our server dials
// back only the asking peer's own host, and a node behind NAT in network namespaces the test
// makes is found private. Where peers see us is announced once enough of them agree. The
// JavaScript cases skip when node or the packages (tests/ipfsnode/npm-peers.sh) are not there;
// the NAT case skips without root or nftables.

#include "jsscriptpeers.h"
#include "natfixture.h"
#include "nodefixture.h"
#include "nodepeer.h"
#include "testrelay.h"

#include <formats/cid.h>
#include <keys/ed25519key.h>
#include <formats/protobuf.h>
#include "dht/dhtengine.h"
#include <p2p/nat/autonatmessage.h>
#include <p2p/nat/autonatservice.h>
#include <p2p/swarm/connection.h>
#include <p2p/nat/dcutrmessage.h>
#include <formats/multiaddress.h>
#include <p2p/swarm/observedaddresses.h>
#include <p2p/swarm/protocolids.h>
#include <p2p/swarm/swarm.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;
using namespace IpfsNode;
using namespace IpfsNode::P2p;
using Status = Reachability::Status;

namespace {

const QString Script = QStringLiteral(VORLET_AUTONAT_SCRIPT);

// Our swarm in this process, with AutoNAT asking at once and often.
struct OurNode
{
    explicit OurNode(const QString &host = u"127.0.0.1"_s)
    {
        SwarmOptions options;
        options.listenAddresses = {*Multiaddress::fromText(u"/ip4/%1/tcp/0"_s.arg(host))};
        swarm = std::make_unique<Swarm>(Ed25519Key::generate(), options);
        listening = swarm->listen().isEmpty();
        swarm->start();
        AutonatService::Options autonatOptions;
        autonatOptions.client.bootDelay = std::chrono::milliseconds(0);
        autonatOptions.client.confirmInterval = std::chrono::milliseconds(300);
        autonatOptions.client.retryInterval = std::chrono::milliseconds(300);
        autonatOptions.client.refreshInterval = std::chrono::milliseconds(2000);
        autonatOptions.client.throttlePeerPeriod = std::chrono::milliseconds(500);
        autonatOptions.client.requestTimeout = std::chrono::milliseconds(10000);
        autonat = std::make_unique<AutonatService>(*swarm, autonatOptions);
        autonat->start();
    }
    ~OurNode()
    {
        autonat->stop();
        swarm->stop();
    }
    quint16 port() const { return Multiaddress::tcpEndpoint(swarm->listenAddresses().value(0))->port; }
    QString address() const
    {
        return *Multiaddress::toText(Multiaddress::withPeerId(swarm->listenAddresses().value(0), swarm->localPeerId()));
    }
    bool connectTo(const QString &jsAddress)
    {
        const auto binary = Multiaddress::fromText(jsAddress);
        const auto id = binary ? Multiaddress::peerId(*binary) : std::nullopt;
        return id && swarm->connect({*id, {*binary}}, deadlineIn(std::chrono::seconds(10)));
    }

    std::unique_ptr<Swarm> swarm;
    std::unique_ptr<AutonatService> autonat;
    bool listening = false;
};

QStringList addressesOf(const QJsonObject &started)
{
    QStringList out;
    for (const QJsonValue &peer : started[u"peers"_s].toArray())
        out.append(peer[u"addrs"_s][0].toString());
    return out;
}

QByteArray field(int number, const QByteArray &bytes)
{
    QByteArray out;
    Protobuf::appendBytes(out, number, bytes);
    return out;
}

} // namespace

class TestAutonat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void learnsPublicFromPeersThatDialBack()
    {
        OurNode ours;
        QVERIFY(ours.listening);
        JsScriptPeers js(u"autonat-peer.mjs"_s, Script);
        if (!js.available())
            QSKIP("node or the npm libp2p peers are not installed (tests/ipfsnode/npm-peers.sh)");
        const QJsonObject started = js.ask({{u"op"_s, u"start"_s}, {u"count"_s, 2}});
        QVERIFY2(started[u"ok"_s].toBool(), qPrintable(started[u"error"_s].toString()));
        QCOMPARE(ours.autonat->reachability().status(), Status::Unknown);
        for (const QString &address : addressesOf(started))
            QVERIFY(ours.connectTo(address));

        QTRY_COMPARE_WITH_TIMEOUT(ours.autonat->reachability().status(), Status::Public, 20000);
        QCOMPARE(ours.autonat->reachability().publicAddress(), ours.swarm->listenAddresses().value(0));
        // Where the peers said they see us from is kept, and offered with our port.
        QVERIFY(ours.swarm->observedAddresses().hosts().contains(QHostAddress(u"127.0.0.1"_s)));
        QVERIFY(ours.autonat->client().candidateAddresses().contains(ours.swarm->listenAddresses().value(0)));
    }

    void privateWhenTheirDialsAreRefused()
    {
        OurNode ours;
        QVERIFY(ours.listening);
        JsScriptPeers js(u"autonat-peer.mjs"_s, Script);
        if (!js.available())
            QSKIP("node or the npm libp2p peers are not installed (tests/ipfsnode/npm-peers.sh)");
        // Their connection gaters refuse every dial to our address: we reach them, they can't reach us.
        const QJsonObject started = js.ask({{u"op"_s, u"start"_s}, {u"count"_s, 2},
                                            {u"refuse"_s, QJsonArray{u"/ip4/127.0.0.1/tcp/%1"_s.arg(ours.port())}}});
        QVERIFY2(started[u"ok"_s].toBool(), qPrintable(started[u"error"_s].toString()));
        std::vector<Status> heard;
        std::mutex heardLock;
        ours.autonat->reachability().onChange([&](Status status) {
            std::lock_guard lock(heardLock);
            heard.push_back(status);
        });
        for (const QString &address : addressesOf(started))
            QVERIFY(ours.connectTo(address));

        QTRY_COMPARE_WITH_TIMEOUT(ours.autonat->reachability().status(), Status::Private, 20000);
        // Listeners hear of it (the relay client turns on then), and heard of no Public before.
        const auto firstHeard = [&]() -> std::optional<Status> {
            std::lock_guard lock(heardLock);
            return heard.empty() ? std::nullopt : std::optional(heard.front());
        };
        QTRY_VERIFY_WITH_TIMEOUT(firstHeard().has_value(), 5000);
        QCOMPARE(*firstHeard(), Status::Private);
        // Not reachable ourselves, we dial back no one.
        const QJsonObject asked = js.ask({{u"op"_s, u"ask"_s}, {u"node"_s, 0}, {u"addr"_s, ours.address()},
                                          {u"addrs"_s, QJsonArray{started[u"peers"_s][0][u"addrs"_s][0]}}});
        QVERIFY2(asked[u"ok"_s].toBool(), qPrintable(asked[u"error"_s].toString()));
        QCOMPARE(asked[u"status"_s].toString(), u"E_DIAL_REFUSED"_s);
    }

    // The node program answers a JavaScript client: it dials back the client's own host only,
    // within the per-peer limit.
    void theNodeDialsBackOnlyTheAskingHost()
    {
        NodeFixture node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        JsScriptPeers js(u"autonat-peer.mjs"_s, Script);
        if (!js.available())
            QSKIP("node or the npm libp2p peers are not installed (tests/ipfsnode/npm-peers.sh)");
        const QJsonObject started = js.ask({{u"op"_s, u"start"_s}, {u"count"_s, 1}});
        QVERIFY2(started[u"ok"_s].toBool(), qPrintable(started[u"error"_s].toString()));
        const QString own = addressesOf(started).value(0);
        // Another host on this machine, where a dial-back would land if it were made.
        QTcpServer elsewhere;
        QVERIFY(elsewhere.listen(QHostAddress(u"127.0.0.2"_s), 0));
        const QString other = u"/ip4/127.0.0.2/tcp/%1"_s.arg(elsewhere.serverPort());
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const QString closedAddress = u"/ip4/127.0.0.1/tcp/%1"_s.arg(closed.serverPort());
        closed.close();

        const struct
        {
            QStringList addrs;
            QString status;
            QString dialled;
        } rows[] = {
            {{other}, u"E_DIAL_REFUSED"_s, {}},
            {{other, own}, u"OK"_s, own.section(u"/p2p/"_s, 0, 0)},
            {{closedAddress}, u"E_DIAL_ERROR"_s, {}},
            {{own}, u"OK"_s, own.section(u"/p2p/"_s, 0, 0)},
            {{own}, u"E_DIAL_REFUSED"_s, {}}, // the fourth dial-back within a minute
        };
        for (const auto &row : rows) {
            const QJsonObject asked = js.ask({{u"op"_s, u"ask"_s}, {u"node"_s, 0}, {u"addr"_s, swarmAddress(node)},
                                              {u"addrs"_s, QJsonArray::fromStringList(row.addrs)}});
            QVERIFY2(asked[u"ok"_s].toBool(), qPrintable(asked[u"error"_s].toString()));
            QCOMPARE(asked[u"status"_s].toString(), row.status);
            QCOMPARE(asked[u"addr"_s].toString(), row.dialled);
        }
        QVERIFY(!elsewhere.waitForNewConnection(200));
    }

    void hostileRequests_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("answer"); // a status, or "none" for a stream ended unanswered
        const QByteArray dialType("\x08\x00", 2);
        const QByteArray someone = Ed25519Key::generate().peerIdBytes();
        QTest::newRow("garbage") << QByteArray("\xff\xff\xff\xff", 4) << u"none"_s;
        QTest::newRow("oversized") << dialType + field(2, field(1, field(2, QByteArray(120, 'a')))).repeated(40)
                                   << u"none"_s;
        QTest::newRow("too many addresses")
            << dialType + field(2, field(1, field(2, *Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/9"_s)).repeated(65)))
            << u"none"_s;
        QTest::newRow("a response") << AutonatMessage::response(AutonatMessage::Status::Ok, "").encode() << u"none"_s;
        QTest::newRow("type of the wrong kind") << field(1, "x") << u"none"_s;
        QTest::newRow("unknown type") << QByteArray("\x08\x07", 2) << u"none"_s;
        QTest::newRow("truncated dial") << dialType + QByteArray("\x12\x10\x0a\x05", 4) << u"none"_s;
        QTest::newRow("no dial") << dialType << u"bad"_s;
        QTest::newRow("another peer") << AutonatMessage::dial(someone, {}).encode() << u"bad"_s;
        QTest::newRow("another host")
            << QByteArray("self:/ip4/127.0.0.2/tcp/4001") << u"refused"_s;
        QTest::newRow("relayed")
            << QByteArray("self:/ip4/127.0.0.1/tcp/4001/p2p/12D3KooWNJTA5o286VHCyKxwVU75Xf9QRkXCfVB2h43zeHjEzMoA/p2p-circuit")
            << u"refused"_s;
    }

    // Whatever one peer sends, the server answers or ends that stream, and goes on serving.
    void hostileRequests()
    {
        QFETCH(QByteArray, message);
        QFETCH(QString, answer);
        OurNode server;
        SwarmOptions options;
        options.listenAddresses = {*Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/0"_s)};
        Swarm asker(Ed25519Key::generate(), options);
        QVERIFY(asker.listen().isEmpty());
        asker.start();
        const PeerInfo target{server.swarm->localPeerId(), server.swarm->listenAddresses()};
        if (message.startsWith("self:")) {
            const auto address = Multiaddress::fromText(QString::fromLatin1(message.mid(5)));
            QVERIFY(address);
            message = AutonatMessage::dial(asker.localPeerId(), {*address}).encode();
        }
        const auto reply = asker.request(target, Protocol::Autonat, message, deadlineIn(std::chrono::seconds(10)));
        if (answer == u"none"_s) {
            QVERIFY(!reply);
        } else {
            QVERIFY(reply);
            const auto decoded = AutonatMessage::decode(*reply);
            QVERIFY(decoded && decoded->hasResponse);
            QCOMPARE(decoded->status, answer == u"bad"_s ? AutonatMessage::Status::BadRequest
                                                         : AutonatMessage::Status::DialRefused);
        }
        const auto good = asker.request(target, Protocol::Autonat,
                                        AutonatMessage::dial(asker.localPeerId(), asker.listenAddresses()).encode(),
                                        deadlineIn(std::chrono::seconds(10)));
        QVERIFY(good);
        const auto decoded = AutonatMessage::decode(*good);
        QVERIFY(decoded);
        QCOMPARE(decoded->status, AutonatMessage::Status::Ok);
        QCOMPARE(decoded->address, asker.listenAddresses().value(0));
        asker.stop();
    }

    void confidence_data()
    {
        // Each answer: the network it came from (a letter), then P public (a dial-back), N
        // private (a failed dial-back) or U no answer.
        QTest::addColumn<QString>("answers");
        QTest::addColumn<QString>("statuses"); // the status after each
        QTest::newRow("one dial-back") << u"aP"_s << u"U"_s;
        QTest::newRow("two networks dial back") << u"aP bP"_s << u"UP"_s;
        QTest::newRow("one failure") << u"aN"_s << u"U"_s;
        QTest::newRow("one peer again and again") << u"aN aN aN aN"_s << u"UUUU"_s;
        QTest::newRow("two networks fail") << u"aN bN"_s << u"UN"_s;
        QTest::newRow("public once it outnumbers private") << u"aN bN cP dP eP"_s << u"UNNNP"_s;
        QTest::newRow("private only once it outnumbers public") << u"aP bP cN dN eN"_s << u"UPPPN"_s;
        QTest::newRow("one network changes its mind") << u"aP bP aN"_s << u"UPP"_s;
        QTest::newRow("no answers leave it unknown") << u"aP bP aU bU"_s << u"UPPU"_s;
        QTest::newRow("private stays through doubt") << u"aN bN cU"_s << u"UNN"_s;
    }

    // How answers add up to a status: only answers from several networks decide it, each
    // network counting once, and the side with more of them wins.
    void confidence()
    {
        QFETCH(QString, answers);
        QFETCH(QString, statuses);
        Swarm swarm(Ed25519Key::generate(), SwarmOptions{});
        Reachability reachability;
        AutonatClient client(swarm, reachability);
        const QByteArray address = *Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/4001"_s);
        QString seen;
        QHash<QChar, QChar> latest;
        for (const QString &answer : answers.split(u' ')) {
            const QChar kind = answer[1];
            latest.insert(answer[0], kind);
            client.record(kind == u'P'   ? AutonatClient::Observation::Public
                          : kind == u'N' ? AutonatClient::Observation::Private
                                         : AutonatClient::Observation::Unknown,
                          answer.left(1).toLatin1(), kind == u'P' ? address : QByteArray());
            const Status status = reachability.status();
            seen += status == Status::Public ? u'P' : status == Status::Private ? u'N' : u'U';
        }
        QCOMPARE(seen, statuses);
        // The address counts as dialled while two networks' latest answers name it.
        QCOMPARE(client.confirmedAddresses().contains(address), seen.endsWith(u'P') && latest.values().count(u'P') >= 2);
    }

    // The node program against one peer that says it cannot dial it back and offers to relay,
    // naming other hosts and the node's own API port as its addresses: the node is not found
    // private, takes no reservation, and announces none of them.
    void oneHostilePeerPlacesNoAddresses()
    {
        NodeFixture node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        RelayTesting::TestRelay attacker;
        std::atomic<int> asked = 0;
        attacker.swarm().setHandler(Protocol::Autonat, [&asked](const QByteArray &, const QByteArray &) {
            ++asked;
            return std::optional(AutonatMessage::response(AutonatMessage::Status::DialError, "no").encode());
        });
        const auto named = [&](const QString &address) {
            return Multiaddress::withPeerId(*Multiaddress::fromText(address), attacker.id());
        };
        attacker.offer({named(u"/ip4/8.8.8.8/tcp/53"_s), named(u"/ip4/10.0.0.1/tcp/22"_s),
                        named(u"/ip4/127.0.0.1/tcp/%1"_s.arg(node.apiPort()))});
        const auto nodeId = PeerId::parse(peerIdOf(node).toLatin1());
        QVERIFY(nodeId);
        QVERIFY(attacker.swarm().connect({*nodeId, {*Multiaddress::fromText(swarmAddress(node))}}, deadlineIn(std::chrono::seconds(10))));
        // AutoNAT asks 15 s after the start.
        QTRY_VERIFY_WITH_TIMEOUT(asked > 0, 30000);
        QTest::qWait(3000);
        const QJsonArray addresses = request(node.apiPort(), "POST", "/api/v0/id").json()[u"Addresses"_s].toArray();
        for (const QJsonValue &address : addresses)
            QVERIFY2(!address.toString().contains(u"p2p-circuit"_s), qPrintable(address.toString()));
        QCOMPARE(attacker.reserves.load(), 0);
    }

    void addressesOfferedToAsk_data()
    {
        QTest::addColumn<QString>("peer"); // where the asked peer is
        QTest::addColumn<bool>("offered"); // whether our loopback listen address is offered to it
        QTest::newRow("unknown") << QString() << true;
        QTest::newRow("on this machine") << u"127.0.0.1"_s << true;
        QTest::newRow("on a private network") << u"192.168.1.20"_s << true;
        QTest::newRow("on the internet") << u"198.18.0.5"_s << false;
        QTest::newRow("on the internet, IPv6") << u"2a00:1450::1"_s << false;
    }
    // A peer is asked to dial only addresses it could reach.
    void addressesOfferedToAsk()
    {
        QFETCH(QString, peer);
        QFETCH(bool, offered);
        OurNode ours;
        QVERIFY(ours.listening);
        const QList<QByteArray> candidates = ours.autonat->client().candidateAddresses(QHostAddress(peer));
        QCOMPARE(candidates.contains(ours.swarm->listenAddresses().value(0)), offered);
    }

    // One peer that says it cannot dial us, however often it is asked, does not make us
    // private (the relay client would then take reservations, from that peer too).
    void onePeerCannotMakeUsPrivate()
    {
        OurNode ours;
        QVERIFY(ours.listening);
        std::atomic<int> asked = 0;
        SwarmOptions options;
        options.listenAddresses = {*Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/0"_s)};
        Swarm liar(Ed25519Key::generate(), options);
        QVERIFY(liar.listen().isEmpty());
        liar.setHandler(Protocol::Autonat, [&asked](const QByteArray &, const QByteArray &) {
            ++asked;
            return std::optional(AutonatMessage::response(AutonatMessage::Status::DialError, "no").encode());
        });
        liar.start();
        QVERIFY(ours.swarm->connect({liar.localPeerId(), liar.listenAddresses()}, deadlineIn(std::chrono::seconds(10))));
        QTRY_VERIFY_WITH_TIMEOUT(asked >= 3, 15000);
        QTest::qWait(300);
        QCOMPARE(ours.autonat->reachability().status(), Status::Unknown);
        liar.stop();
    }

    // What peers say they see is kept within bounds, however many say it, and one peer that
    // says many hosts counts for the last one only.
    void observedAddressesAreBounded()
    {
        ObservedAddresses observed;
        for (int i = 0; i < 40; ++i)
            observed.add(*Multiaddress::fromText(u"/ip4/10.0.0.%1/tcp/4001"_s.arg(i)), "peer" + QByteArray::number(i));
        QList<QHostAddress> hosts = observed.hosts();
        QCOMPARE(hosts.size(), ObservedAddresses::MaxHosts);
        QCOMPARE(hosts.first(), QHostAddress(u"10.0.0.39"_s));
        QCOMPARE(hosts.last(), QHostAddress(u"10.0.0.24"_s));
        for (int i = 0; i < 20; ++i)
            observed.add(*Multiaddress::fromText(u"/ip4/10.0.0.30/tcp/%1"_s.arg(1000 + i)), "other" + QByteArray::number(i));
        QCOMPARE(observed.observers(QHostAddress(u"10.0.0.30"_s)), ObservedAddresses::MaxObserversPerHost);
        for (int i = 0; i < 40; ++i)
            observed.add(*Multiaddress::fromText(u"/ip4/10.9.0.%1/tcp/4001"_s.arg(i)), "liar");
        observed.add(*Multiaddress::fromText(u"/ip4/0.0.0.0/tcp/4001"_s), "liar");
        observed.add("\x01garbage", "liar");
        hosts = observed.hosts();
        QCOMPARE(hosts.size(), ObservedAddresses::MaxHosts);
        QVERIFY(hosts.contains(QHostAddress(u"10.0.0.30"_s)));
        QCOMPARE(observed.observers(QHostAddress(u"10.9.0.39"_s)), 1);
        QCOMPARE(observed.observers(QHostAddress(u"10.9.0.38"_s)), 0);
    }

    // An address peers report is announced once enough observers agree, counted by where they
    // are, and while their reports are recent.
    void observedAddressesActivate_data()
    {
        // Each report: the observer's host, which peer it is, and how many minutes ago.
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<bool>("activated");
        QTest::newRow("three observers are too few") << QStringList{u"10.0.0.1 a 0"_s, u"10.0.0.2 b 0"_s, u"10.0.0.3 c 0"_s} << false;
        QTest::newRow("four observers") << QStringList{u"10.0.0.1 a 0"_s, u"10.0.0.2 b 0"_s, u"10.0.0.3 c 0"_s, u"10.0.0.4 d 9"_s}
                                        << true;
        QTest::newRow("one peer again and again")
            << QStringList{u"10.0.0.1 a 0"_s, u"10.0.0.1 a 1"_s, u"10.0.0.1 a 2"_s, u"10.0.0.1 a 3"_s} << false;
        QTest::newRow("four peers behind one host")
            << QStringList{u"10.0.0.1 a 0"_s, u"10.0.0.1 b 0"_s, u"10.0.0.1 c 0"_s, u"10.0.0.1 d 0"_s} << false;
        QTest::newRow("one IPv6 network")
            << QStringList{u"2a00:1:2:3::1 a 0"_s, u"2a00:1:2:ff::2 b 0"_s, u"10.0.0.1 c 0"_s, u"10.0.0.2 d 0"_s} << false;
        QTest::newRow("one IPv6 site's subnets")
            << QStringList{u"2a00:1:2:100::1 a 0"_s, u"2a00:1:2:200::2 b 0"_s, u"2a00:1:2:300::2 c 0"_s, u"2a00:1:2:400::2 d 0"_s}
            << false;
        QTest::newRow("IPv6 networks apart")
            << QStringList{u"2a00:1:2:3::1 a 0"_s, u"2a00:1:3::2 b 0"_s, u"10.0.0.1 c 0"_s, u"10.0.0.2 d 0"_s} << true;
        QTest::newRow("peers on this machine count each")
            << QStringList{u"127.0.0.1 a 0"_s, u"127.0.0.1 b 0"_s, u"127.0.0.1 c 0"_s, u"::1 d 0"_s} << true;
        QTest::newRow("a report grown old")
            << QStringList{u"10.0.0.1 a 10"_s, u"10.0.0.2 b 0"_s, u"10.0.0.3 c 0"_s, u"10.0.0.4 d 0"_s} << false;
    }
    void observedAddressesActivate()
    {
        QFETCH(QStringList, reports);
        QFETCH(bool, activated);
        const QByteArray address = *Multiaddress::fromText(u"/ip4/100.64.1.1/tcp/4001"_s);
        const auto now = ObservedAddresses::Clock::now();
        ObservedAddresses observed;
        for (const QString &report : std::as_const(reports)) {
            const QStringList parts = report.split(u' ');
            observed.sighted(address, parts[1].toLatin1(), QHostAddress(parts[0]), now - std::chrono::minutes(parts[2].toInt()));
        }
        QCOMPARE(observed.activated(now), activated ? QList<QByteArray>{address} : QList<QByteArray>{});
        // Once the observers stop reporting it, it goes.
        QVERIFY(observed.activated(now + ObservedAddresses::SightingLifetime).isEmpty());
    }

    // However many addresses and observers: so many addresses kept, so many observers each, the
    // most observed first; and one peer that reports address after address does not withdraw
    // what others agree on.
    void observedAddressesToAnnounceAreBounded()
    {
        ObservedAddresses observed;
        const QByteArray often = *Multiaddress::fromText(u"/ip4/100.64.1.1/tcp/4001"_s);
        const QByteArray less = *Multiaddress::fromText(u"/ip4/100.64.1.2/tcp/4001"_s);
        for (int i = 0; i < 20; ++i)
            observed.sighted(often, "peer" + QByteArray::number(i), QHostAddress(u"10.0.1.%1"_s.arg(i)));
        for (int i = 0; i < ObservedAddresses::ActivationThreshold; ++i)
            observed.sighted(less, "peer" + QByteArray::number(i), QHostAddress(u"10.0.2.%1"_s.arg(i)));
        QCOMPARE(observed.activated(), (QList<QByteArray>{often, less}));
        for (int i = 0; i < 40; ++i)
            observed.sighted(*Multiaddress::fromText(u"/ip4/100.64.3.%1/tcp/4001"_s.arg(i)), "liar", QHostAddress(u"10.0.3.1"_s));
        observed.sighted(*Multiaddress::fromText(u"/ip4/0.0.0.0/tcp/4001"_s), "liar", QHostAddress(u"10.0.4.1"_s));
        observed.sighted("\x01garbage", "liar", QHostAddress(u"10.0.4.1"_s));
        QCOMPARE(observed.activated(), (QList<QByteArray>{often, less}));
        for (int i = 0; i < 40; ++i)
            for (int j = 0; j < ObservedAddresses::ActivationThreshold; ++j)
                observed.sighted(*Multiaddress::fromText(u"/ip4/100.64.2.%1/tcp/4001"_s.arg(i)), "many",
                                 QHostAddress(u"10.%1.%2.1"_s.arg(10 + i).arg(j)));
        const QList<QByteArray> kept = observed.activated();
        QCOMPARE(kept.size(), ObservedAddresses::MaxHosts);
        QCOMPARE(kept.first(), often);
        QVERIFY(kept.contains(*Multiaddress::fromText(u"/ip4/100.64.2.39/tcp/4001"_s)));
    }

    // The node announces where peers that dialled it see it: four peers reach it at another
    // address of this machine than it names, and `id` lists that address, as the peers'
    // identify does once told again, and its provider records.
    void idListsWhereEnoughPeersSeeUs()
    {
        NodeFixture node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        const auto nodeId = PeerId::parse(peerIdOf(node).toLatin1());
        QVERIFY(nodeId);
        const QString seen = u"/ip4/127.0.0.2/tcp/%1"_s.arg(node.swarmPort());
        const auto listed = [&] {
            const QJsonArray addresses = request(node.apiPort(), "POST", "/api/v0/id").json()[u"Addresses"_s].toArray();
            return addresses.contains(QString(seen + u"/p2p/"_s + peerIdOf(node)));
        };
        QVERIFY(!listed());
        std::vector<std::unique_ptr<Swarm>> peers;
        std::vector<std::shared_ptr<Connection>> connections;
        for (int i = 0; i < ObservedAddresses::ActivationThreshold; ++i) {
            SwarmOptions options;
            options.listenAddresses = {*Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/0"_s)};
            peers.push_back(std::make_unique<Swarm>(Ed25519Key::generate(), options));
            QVERIFY(peers.back()->listen().isEmpty());
            peers.back()->start();
            if (i + 1 == ObservedAddresses::ActivationThreshold) {
                QTest::qWait(2000);
                QVERIFY2(!listed(), "announced before enough peers saw it");
            }
            connections.push_back(peers.back()->connect({*nodeId, {*Multiaddress::fromText(seen)}},
                                                        deadlineIn(std::chrono::seconds(10))));
            QVERIFY(connections.back());
        }
        QTRY_VERIFY_WITH_TIMEOUT(listed(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(connections.front()->identified()
                                     && connections.front()->identified()->listenAddresses.contains(*Multiaddress::fromText(seen)),
                                 15000);

        // Its provider records name it too.
        NodeFixture other(false);
        QVERIFY2(other.isReady()
                     && other.run({u"config"_s, u"Bootstrap"_s, u"[\""_s + swarmAddress(node) + u"\"]"_s, u"--json"_s}).ok()
                     && other.startDaemon(),
                 qPrintable(other.errorString()));
        QTemporaryDir dir;
        QFile file(dir.filePath(u"note.txt"_s));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("seen from afar") > 0);
        file.close();
        const auto added = node.run({u"add"_s, u"--quieter"_s, u"--cid-version=1"_s, file.fileName()});
        QVERIFY2(added.ok(), added.err.constData());
        const QByteArray cid = added.out.trimmed();
        QByteArray providers;
        QTRY_VERIFY_WITH_TIMEOUT((apiPost(node, "/api/v0/dht/provide?arg=" + cid),
                                  providers = apiPost(other, "/api/v0/dht/findprovs?arg=" + cid),
                                  providers.contains(seen.toLatin1())),
                                 20000);
        for (const auto &peer : peers)
            peer->stop();
    }

    // A node behind a router that forwards its port to it: two servers on two hosts outside
    // dial it back there, and it announces that address (`id`, identify). A peer outside that
    // knows only the first server, a DHT server, finds the node among the providers of what it
    // added before anyone had confirmed where it can be reached, and dials it directly there.
    void announcesWhereAPortForwardReachesIt()
    {
        NatFixture nat(NatFixture::Wan::Public);
        if (!nat.available())
            QSKIP(qPrintable(u"no NAT here: "_s + nat.reason()));
        std::vector<std::unique_ptr<Swarm>> servers;
        std::vector<std::unique_ptr<AutonatService>> services;
        std::unique_ptr<Dht::Engine> dhtServer;
        const auto startOutside = [&](int host) {
            SwarmOptions options;
            options.listenAddresses = {*Multiaddress::fromText(u"/ip4/%1/tcp/0"_s.arg(nat.outsideHost(host)))};
            auto swarm = std::make_unique<Swarm>(Ed25519Key::generate(), options);
            if (!swarm->listen().isEmpty())
                return std::unique_ptr<Swarm>();
            swarm->start();
            return swarm;
        };
        const auto addressOf = [](const Swarm &swarm) {
            return *Multiaddress::toText(Multiaddress::withPeerId(swarm.listenAddresses().value(0), swarm.localPeerId()));
        };
        {
            NatFixture::Entered outside(nat, NatFixture::Outside);
            QVERIFY(outside.ok());
            for (int i = 0; i < 2; ++i) {
                servers.push_back(startOutside(i));
                QVERIFY(servers.back());
                services.push_back(std::make_unique<AutonatService>(*servers.back()));
                services.back()->start();
            }
            dhtServer = std::make_unique<Dht::Engine>(*servers[0]);
        }
        NatFixture::Entered inside(nat, NatFixture::Inside);
        QVERIFY(inside.ok());
        // The node's content is there before it starts, and its only bootstrap peer is the
        // DHT server: it provides the content there at once, long before AutoNAT has asked.
        NodeFixture node(false);
        QTemporaryDir dir;
        QFile file(dir.filePath(u"note.txt"_s));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("behind the router") > 0);
        file.close();
        const auto added = node.run({u"add"_s, u"--quieter"_s, u"--cid-version=1"_s, file.fileName()});
        QVERIFY2(added.ok(), added.err.constData());
        const auto cid = Cid::parse(added.out.trimmed());
        QVERIFY(cid);
        QVERIFY2(node.isReady()
                     && node.run({u"config"_s, u"Bootstrap"_s, u"[\""_s + addressOf(*servers[0]) + u"\"]"_s, u"--json"_s}).ok()
                     && node.startDaemon(),
                 qPrintable(node.errorString()));
        QVERIFY(nat.forward(quint16(node.swarmPort())));
        const QString id = peerIdOf(node);
        const auto nodeId = PeerId::parse(id.toLatin1());
        QVERIFY(nodeId);
        const QByteArray forwarded = *Multiaddress::fromText(u"/ip4/%1/tcp/%2"_s.arg(nat.natHost()).arg(node.swarmPort()));
        const auto listed = [&] {
            const QJsonArray addresses = request(node.apiPort(), "POST", "/api/v0/id").json()[u"Addresses"_s].toArray();
            return addresses.contains(QString(*Multiaddress::toText(forwarded) + u"/p2p/"_s + id));
        };
        // It dials the servers (which see it at the router's address, from another port); they
        // are too few to announce where they see it, and its outbound connections would not say.
        for (const auto &server : servers) {
            const QByteArray connected = apiPost(node, "/api/v0/swarm/connect?arg=" + QUrl::toPercentEncoding(addressOf(*server)));
            QVERIFY2(connected.contains("success"), connected.constData());
        }
        QTRY_VERIFY_WITH_TIMEOUT(dhtServer->providerStore().providers(cid->multihash).size() == 1, 20000);
        // AutoNAT asks 15 s after the start, then a second server a few seconds later.
        QTRY_VERIFY_WITH_TIMEOUT(listed(), 45000);
        const auto toldServer = [&] {
            for (const auto &connection : servers[0]->connections())
                if (const auto identified = connection->identified(); identified && identified->listenAddresses.contains(forwarded))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(toldServer(), 15000);
        // Where it listens inside (loopback, the private network) means nothing out here: the
        // servers are not told of it.
        for (const auto &connection : servers[0]->connections()) {
            const auto identified = connection->identified();
            for (const QByteArray &address : identified ? identified->listenAddresses : QList<QByteArray>{}) {
                const auto endpoint = Multiaddress::tcpEndpoint(address);
                QVERIFY2(!endpoint || !Multiaddress::isLocal(endpoint->host), qPrintable(*Multiaddress::toText(address)));
            }
        }
        {
            NatFixture::Entered outside(nat, NatFixture::Outside);
            const auto stranger = startOutside(0);
            QVERIFY(stranger);
            Dht::Engine::Options client;
            client.mode = Dht::Engine::Mode::Client;
            Dht::Engine dht(*stranger, client);
            const auto deadline = [] { return deadlineIn(std::chrono::seconds(10)); };
            QVERIFY(dht.bootstrap({{servers[0]->localPeerId(), {servers[0]->listenAddresses().value(0)}}}, deadline()) > 0);
            QList<PeerInfo> providers;
            const auto named = [&] {
                QStringList found;
                for (const QByteArray &address : providers.isEmpty() ? QList<QByteArray>{} : providers.front().addresses)
                    found.append(Multiaddress::toText(address).value_or(u"?"_s));
                return found.join(u", "_s);
            };
            QTRY_VERIFY2_WITH_TIMEOUT((providers = dht.findProviders(*cid, 1, deadline()),
                                       !providers.isEmpty() && providers.front().addresses.contains(forwarded)),
                                      qPrintable(u"the provider is found at "_s + named()), 15000);
            QCOMPARE(providers.front().id, *nodeId);
            qInfo().noquote() << "the provider is found at" << named();
            // Nor does its claim name where it listens inside.
            for (const QByteArray &address : std::as_const(providers.front().addresses)) {
                const auto endpoint = Multiaddress::tcpEndpoint(address);
                QVERIFY2(!endpoint || !Multiaddress::isLocal(endpoint->host), qPrintable(named()));
            }
            const auto direct = stranger->connect(providers.front(), deadline());
            QVERIFY(direct && !direct->isRelayed());
            qInfo().noquote() << "dialled directly at" << *Multiaddress::toText(direct->remoteAddress());
            QCOMPARE(direct->remoteAddress(), forwarded);
            stranger->stop();
        }
        dhtServer.reset();
        for (auto &service : services)
            service->stop();
        for (auto &server : servers)
            server->stop();
    }

    void holePunchMessages_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("valid");
        const QByteArray address = *Multiaddress::fromText(u"/ip4/10.231.2.1/tcp/4001"_s);
        const QByteArray connect("\x08\x64", 2), sync("\x08\xac\x02", 3);
        QTest::newRow("connect") << connect + field(2, address) + field(2, address) << true;
        QTest::newRow("sync") << sync << true;
        QTest::newRow("no type") << field(2, address) << false;
        QTest::newRow("unknown type") << QByteArray("\x08\x01", 2) << false;
        QTest::newRow("address of the wrong kind") << connect + QByteArray("\x10\x01", 2) << false;
        QTest::newRow("too many addresses") << connect + field(2, address).repeated(65) << false;
        QTest::newRow("oversized") << connect + field(2, QByteArray(4100, 'a')) << false;
    }

    void holePunchMessages()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, valid);
        const auto decoded = DcutrMessage::decode(message);
        QCOMPARE(decoded.has_value(), valid);
        if (valid)
            QCOMPARE(decoded->encode(), message);
    }

    // Our node behind NAT: the JavaScript servers outside see it at the router's address, cannot
    // dial it there, and say so.
    void foundPrivateBehindNat()
    {
        NatFixture nat;
        if (!nat.available())
            QSKIP(qPrintable(u"no NAT here: "_s + nat.reason()));
        JsScriptPeers js(u"autonat-peer.mjs"_s, Script, nat.launcher(NatFixture::Outside));
        if (!js.available())
            QSKIP("node or the npm libp2p peers are not installed (tests/ipfsnode/npm-peers.sh)");
        // Two servers on two hosts: one host's answers count once.
        QJsonObject started;
        for (const QString &host : {nat.outsideHost(0), nat.outsideHost(1)}) {
            started = js.ask({{u"op"_s, u"start"_s}, {u"count"_s, 1}, {u"listen"_s, QJsonArray{u"/ip4/%1/tcp/0"_s.arg(host)}}});
            QVERIFY2(started[u"ok"_s].toBool(), qPrintable(started[u"error"_s].toString()));
        }

        NatFixture::Entered inside(nat, NatFixture::Inside);
        QVERIFY(inside.ok());
        OurNode ours(QString::fromLatin1(NatFixture::InsideHost));
        QVERIFY(ours.listening);
        for (const QString &address : addressesOf(started))
            QVERIFY(ours.connectTo(address));
        QTRY_COMPARE_WITH_TIMEOUT(ours.autonat->reachability().status(), Status::Private, 20000);
        QVERIFY(ours.swarm->observedAddresses().hosts().contains(QHostAddress(QString::fromLatin1(NatFixture::NatHost))));
    }
};

QTEST_GUILESS_MAIN(TestAutonat)
#include "tst_autonat.moc"
