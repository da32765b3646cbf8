// Hole punching: connections through a relay become direct ones. JavaScript peers with
// @libp2p/dcutr reach our node through a JavaScript relay on loopback, either way round, and
// end up with a direct connection; behind NAT (network namespaces, with root) a peer outside
// fetches a folder from our node inside over the connection punched through, the relay's data
// limit being too small for it. In process, hostile exchanges are refused cleanly. The
// JavaScript cases skip when node or the packages (tests/ipfsnode/npm-peers.sh) are not there.

#include "jsscriptpeers.h"
#include "natfixture.h"
#include "nodepeer.h"
#include "testfiles.h"
#include "testrelay.h"

#include <formats/multibase.h>
#include <p2p/nat/dcutrmessage.h>
#include <p2p/nat/holepuncher.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTcpServer>

#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace RelayTesting;

namespace {

// The build hands both paths over as string-literal macros. The first is joined to its suffix by
// literal concatenation, so it has to expand to a quoted string.
const QString PackageFolder = QStringLiteral(VORLET_BINARY_DIR "/npm-libp2p");
const QString Script = QStringLiteral(VORLET_RELAY_SCRIPT);

// One package stands in for the whole install: node has to be on the search path and the manifest
// of @libp2p/dcutr in the build folder. With either absent, the JavaScript cases skip instead of
// failing.
bool havePackages()
{
    return !QStandardPaths::findExecutable(u"node"_s).isEmpty()
           && QFileInfo::exists(PackageFolder + u"/node_modules/@libp2p/dcutr/package.json"_s);
}

// The addresses our node's connections to the peer come from.
QStringList peerAddresses(const NodeFixture &node, const QString &peerId)
{
    QStringList out;
    const QJsonObject peers = request(node.apiPort(), "POST", "/api/v0/swarm/peers").json();
    // The loop goes on after a match, since a peer can be connected more than once: during an
    // upgrade the relayed and the direct connection may both be listed.
    for (const QJsonValue &peer : peers[u"Peers"_s].toArray())
        if (peer[u"Peer"_s].toString() == peerId)
            out.append(peer[u"Addr"_s].toString());
    return out;
}

// An address without /p2p-circuit counts as direct. One such address among relayed ones is enough,
// and an empty list gives false, so callers can poll this before any connection is there.
bool hasDirect(const QStringList &addresses)
{
    return std::any_of(addresses.cbegin(), addresses.cend(),
                       [](const QString &address) { return !address.contains(u"/p2p-circuit"_s); });
}

// The same question put to the JavaScript side. A reply without "direct" reads as an empty array,
// so a caller polling with waitFor simply asks again.
QStringList directFrom(JsScriptPeers &js, const QString &peerId)
{
    QStringList out;
    for (const QJsonValue &remote : js.ask({{u"op"_s, u"connections"_s}, {u"peer"_s, peerId}})[u"direct"_s].toArray())
        out.append(remote.toString());
    return out;
}

// Our node with the relay client on and the relay as its one static relay.
bool startBehind(NodeFixture &node, const QString &relayAddress, const QString &listen, QString *error)
{
    // A flat list of key and value pairs, which is why the loop below steps by two. The values go
    // in with --json, so they must be JSON text: a relay address X is written as ["X"], a list of
    // one.
    QStringList settings = {u"Swarm.RelayClient.StaticRelays"_s, u"[\""_s + relayAddress + u"\"]"_s,
                            u"Swarm.RelayClient.Enabled"_s, u"true"_s};
    if (!listen.isEmpty())
        settings += {u"Addresses.Swarm"_s, u"[\""_s + listen + u"\"]"_s};
    // A fixture that is not ready skips the loop and is reported by the check after it. The
    // settings are written before the daemon starts, so that it starts with them.
    for (qsizetype i = 0; node.isReady() && i < settings.size(); i += 2) {
        if (!node.run({u"config"_s, settings[i], settings[i + 1], u"--json"_s}).ok()) {
            *error = u"cannot set up the repository: "_s + node.errorString();
            return false;
        }
    }
    if (!node.isReady() || !node.startDaemon()) {
        *error = node.errorString();
        return false;
    }
    return true;
}

// The relay's limit on a relayed connection: room for identify and hole punching, too little
// for the folders the peers fetch. The JavaScript relay reads the duration in milliseconds: two
// minutes (120 of them cut the connection while a loaded machine still exchanged addresses).
const QJsonObject SmallLimit{{u"duration"_s, 120000}, {u"data"_s, 1 << 16}};

// Our swarm with a relay client holding a reservation with the test's relay, and a hole
// puncher quick to give up.
struct PunchingNode
{
    // The order counts: the swarm listens first, then the relay client and the puncher are built
    // on it and started, and only then does the swarm itself start, so both are in place when
    // connections begin to arrive.
    PunchingNode()
    {
        SwarmOptions options;
        options.listenAddresses = {*Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/0"_s)};
        swarm = std::make_unique<Swarm>(key, options);
        swarm->listen();
        RelayClient::Options relayOptions;
        relayOptions.mode = RelayClient::Options::Mode::On;
        relay = std::make_unique<RelayClient>(*swarm, relayOptions);
        HolePuncher::Options punchOptions;
        // Together the two limits make 3.5 seconds, less than the five that exchangesWeAnswer
        // waits for a stream to end.
        punchOptions.streamTimeout = std::chrono::milliseconds(1500);
        punchOptions.dialTimeout = std::chrono::milliseconds(2000);
        puncher = std::make_unique<HolePuncher>(*swarm, punchOptions);
        relay->start();
        puncher->start();
        swarm->start();
    }
    // Stopping the swarm comes first, while the two that work on it still exist. The members are
    // then destroyed in reverse order of declaration: puncher, relay client, swarm, key. Moving
    // the swarm below the others would leave them with a dangling reference.
    ~PunchingNode()
    {
        swarm->stop();
        relay->stop();
        puncher->stop();
    }

    const Ed25519Key key = Ed25519Key::generate();
    std::unique_ptr<Swarm> swarm;
    std::unique_ptr<RelayClient> relay;
    std::unique_ptr<HolePuncher> puncher;
};

// Adds the comparison as 0 or 1 for each connection. It is a snapshot: a dial still under way is
// not in it, so callers wait for the number to change or let some time pass first.
int directConnections(const Swarm &swarm, const QByteArray &peerId)
{
    int count = 0;
    for (const auto &connection : swarm.connections())
        count += connection->peerId() == peerId && !connection->isRelayed();
    return count;
}

// Threads of the test's peer, joined at the end of the case however it ends.
class Threads
{
public:
    // Joining waits for the work to return, so whatever is passed to start() needs deadlines of
    // its own. The lock is held throughout, so work that called start() itself at this point would
    // deadlock.
    ~Threads()
    {
        std::lock_guard guard(m_lock);
        for (std::thread &thread : m_threads)
            thread.join();
    }
    // The stream taker in exchangesWeStart calls this, possibly from a thread of the swarm, hence
    // the lock around the vector.
    void start(std::function<void()> work)
    {
        std::lock_guard guard(m_lock);
        m_threads.emplace_back(std::move(work));
    }

private:
    std::mutex m_lock;
    std::vector<std::thread> m_threads;
};

// Gives the bare message. The length prefix is added where it is sent, with LengthPrefix::encode,
// so that a case can also hold these bytes as test data.
QByteArray message(DcutrMessage::Type type, const QList<QByteArray> &addresses)
{
    DcutrMessage out;
    out.type = type;
    out.observedAddresses = addresses;
    return out.encode();
}

} // namespace

// Qt Test runs each private slot as a test, once for every row of the slot with the same name plus
// _data, so the two names of a pair must be changed together. A failed QVERIFY or QCOMPARE returns
// from the slot, and cleaning up is therefore left to destructors.
class TestDcutr : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void upgradedOnLoopback_data()
    {
        QTest::addColumn<bool>("theyDial");
        QTest::newRow("the peer dials us through the relay") << true;
        QTest::newRow("we dial the peer through the relay") << false;
    }
    void upgradedOnLoopback()
    {
        QFETCH(bool, theyDial);
        if (!havePackages())
            QSKIP("node or the npm hole punching packages are not installed (tests/ipfsnode/npm-peers.sh)");
        JsScriptPeers js(u"relay-peers.mjs"_s, Script);
        QVERIFY(js.available());
        const QJsonObject relay = js.ask({{u"op"_s, u"relay"_s}, {u"limit"_s, SmallLimit}});
        QVERIFY_OK(relay);
        const QString relayAddress = relay[u"addrs"_s][0].toString();
        // The side that is dialled needs the reservation: the peer reserves when we dial it, and
        // our node does when the peer dials us.
        const QJsonObject peer = js.ask({{u"op"_s, u"peer"_s}, {u"dcutr"_s, true}, {u"reserve"_s, !theyDial}, {u"dht"_s, false}});
        QVERIFY_OK(peer);
        const QString peerId = peer[u"id"_s].toString();

        NodeFixture ours(false);
        QString error;
        if (theyDial) {
            QVERIFY2(startBehind(ours, relayAddress, {}, &error), qPrintable(error));
            // The reservation is made some time after the daemon starts. A circuit address among
            // our own shows that it is held, and without one there is nothing for the peer to
            // dial.
            QVERIFY2(waitFor([&] { return !circuitAddresses(ours).isEmpty(); }, 15000), "no reservation with the relay");
            const QJsonObject dialled = js.ask({{u"op"_s, u"dial"_s}, {u"addr"_s, circuitAddresses(ours).value(0)}});
            QVERIFY_OK(dialled);
            // Proves that the connection began as a relayed one. Had it been direct from the
            // start, the waits at the end would pass with no hole punched.
            QVERIFY2(dialled[u"limited"_s].toBool(), qPrintable(dialled[u"remote"_s].toString()));
        } else {
            // Here our node runs with the fixture's own settings: it only dials out, so it needs
            // no reservation and no static relay.
            QVERIFY2(ours.startDaemon(), qPrintable(ours.errorString()));
            QString circuit;
            for (const QJsonValue &address : peer[u"addrs"_s].toArray())
                if (address.toString().contains(u"/p2p-circuit"_s))
                    circuit = address.toString();
            QVERIFY2(!circuit.isEmpty(), "the peer holds no reservation");
            const QByteArray connected = apiPost(ours, "/api/v0/swarm/connect?arg=" + circuit.toLatin1());
            QVERIFY2(connected.contains("success"), connected.constData());
        }
        const QString ourId = peerIdOf(ours);
        // Both ends are asked, the peer first and then our node, as each keeps its own list of
        // connections and may learn of the new one at a different moment.
        QVERIFY2(waitFor([&] { return !directFrom(js, ourId).isEmpty(); }, 20000), "no direct connection at the peer");
        QVERIFY2(waitFor([&] { return hasDirect(peerAddresses(ours, peerId)); }, 10000),
                 qPrintable(peerAddresses(ours, peerId).join(u", "_s)));
    }

    void punchedThroughNat()
    {
        NatFixture nat;
        if (!nat.available())
            QSKIP(qPrintable(u"no NAT here: "_s + nat.reason()));
        if (!havePackages())
            QSKIP("node or the npm hole punching packages are not installed (tests/ipfsnode/npm-peers.sh)");
        // The relay and the peer outside; the peer reaches us only through the relay, whose
        // limit leaves no room for the folder.
        JsScriptPeers js(u"relay-peers.mjs"_s, Script, nat.launcher(NatFixture::Outside));
        QVERIFY(js.available());
        const QJsonArray outside{u"/ip4/%1/tcp/0"_s.arg(QLatin1StringView(NatFixture::OutsideHost))};
        const QJsonObject relay = js.ask({{u"op"_s, u"relay"_s}, {u"limit"_s, SmallLimit}, {u"listen"_s, outside}});
        QVERIFY_OK(relay);
        QVERIFY_OK(js.ask({{u"op"_s, u"peer"_s}, {u"dcutr"_s, true}, {u"listen"_s, outside}, {u"dht"_s, false}}));

        // Entered before the node's fixture is made, so that the daemon is started from inside,
        // and declared before it, so that the fixture is destroyed first.
        NatFixture::Entered inside(nat, NatFixture::Inside);
        QVERIFY(inside.ok());
        NodeFixture ours(false);
        QString error;
        // An explicit listen address on the inside host, with the port the fixture chose, in place
        // of the fixture's default.
        const QString listen = u"/ip4/%1/tcp/%2"_s.arg(QLatin1StringView(NatFixture::InsideHost)).arg(ours.swarmPort());
        QVERIFY2(startBehind(ours, relay[u"addrs"_s][0].toString(), listen, &error), qPrintable(error));
        QVERIFY2(waitFor([&] { return !circuitAddresses(ours).isEmpty(); }, 20000), "no reservation with the relay");

        QTemporaryDir dir;
        const QString site = dir.filePath(u"site"_s);
        const TestFiles files = {{u"index.html"_s, "<h1>punched</h1>"}, {u"media/big.bin"_s, randomBytes(400'000, 11)}};
        QVERIFY(writeFiles(site, files));
        const auto added = ours.run({u"add"_s, u"-r"_s, u"--quieter"_s, u"--cid-version=1"_s, site});
        QVERIFY2(added.ok(), added.err.constData());
        // With --quieter, ipfs add prints only the final CID, that of the folder, so the trimmed
        // output can be used as it is.
        const QString cid = QString::fromLatin1(added.out.trimmed());

        const QJsonObject dialled = js.ask({{u"op"_s, u"dial"_s}, {u"addr"_s, circuitAddresses(ours).value(0)}});
        QVERIFY_OK(dialled);
        // As on loopback, the connection has to start out limited, or the direct one found later
        // would prove nothing.
        QVERIFY(dialled[u"limited"_s].toBool());
        const QString ourId = peerIdOf(ours);
        // Our dial out opened the way: the peer sees it come from the NAT.
        QVERIFY2(waitFor([&] { return !directFrom(js, ourId).isEmpty(); }, 30000), "no direct connection at the peer");
        QVERIFY2(directFrom(js, ourId).value(0).startsWith(u"/ip4/%1/"_s.arg(QLatin1StringView(NatFixture::NatHost))),
                 qPrintable(directFrom(js, ourId).join(u", "_s)));

        const QJsonObject fetched = js.ask({{u"op"_s, u"fetch"_s}, {u"cid"_s, cid}});
        QVERIFY_OK(fetched);
        QMap<QString, QString> digests;
        for (const QJsonValue &file : fetched[u"files"_s].toArray())
            digests.insert(file[u"path"_s].toString(), file[u"sha256"_s].toString());
        // The number is compared first, so that an extra file is noticed too. A missing one shows
        // up in the loop below, where its digest reads as an empty string.
        QCOMPARE(digests.size(), files.size());
        for (const auto &[name, bytes] : files)
            QCOMPARE(digests.value(name), sha256Hex(bytes));
    }

    // A peer that reached us through a relay starts an exchange; the well-formed one ends with
    // our dial to it, the others with the stream reset and no dial.
    void exchangesWeAnswer_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second"); // after our CONNECT; empty: nothing
        QTest::addColumn<bool>("relayed");
        // Whether our node replies with a CONNECT of its own. This is separate from dialling,
        // since an exchange can be answered and then given up for want of a SYNC.
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("dialled");

        // The real message needs the peer's listen address, which is known only once the test has
        // started its swarm. The send lambda there swaps this word for it.
        const QByteArray connect = "CONNECT"; // stands for a CONNECT with the peer's address
        const QByteArray sync = message(DcutrMessage::Type::Sync, {});
        QByteArray unknownType;
        // Writes field 1, the type, by hand with the value 200, which lies between the protocol's
        // CONNECT (100) and SYNC (300) and is neither.
        Protobuf::appendUint(unknownType, 1, 200);
        const QByteArray somewhere = *Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/9"_s);
        const QByteArray circuit = *Multiaddress::fromText(
            u"/ip4/127.0.0.1/tcp/9/p2p/12D3KooWDpJ7As7BWAwRMfu1VU2WCqNjvq387JEYKDBj4kx6nXTN/p2p-circuit"_s);
        const QByteArray unroutable = *Multiaddress::fromText(u"/ip4/192.0.2.1/tcp/4001"_s);

        QTest::newRow("a well-formed exchange") << connect << sync << true << true << true;
        // The same messages as in the row above. Only the kind of connection differs, so the
        // refusal can come from nothing else.
        QTest::newRow("on a direct connection") << connect << sync << false << false << false;
        QTest::newRow("SYNC first") << sync << QByteArray() << true << false << false;
        QTest::newRow("an unknown type") << unknownType << QByteArray() << true << false << false;
        // One address more than the maximum, each of them valid by itself, so that only their
        // number is at fault.
        QTest::newRow("too many addresses")
            << message(DcutrMessage::Type::Connect, QList<QByteArray>(DcutrMessage::MaxAddresses + 1, somewhere))
            << QByteArray() << true << false << false;
        // The address alone fills MaxSize, and the field's tag and length as well as the type come
        // on top, so the encoded message is over the limit.
        QTest::newRow("an oversized message")
            << message(DcutrMessage::Type::Connect, {QByteArray(DcutrMessage::MaxSize, 'a')}) << QByteArray() << true
            << false << false;
        QTest::newRow("no address to dial")
            << message(DcutrMessage::Type::Connect, {circuit, unroutable, QByteArray(300, '\x04')}) << QByteArray()
            << true << false << false;
        QTest::newRow("no SYNC") << connect << QByteArray() << true << true << false;
        QTest::newRow("CONNECT again instead of SYNC") << connect << connect << true << true << false;
    }
    void exchangesWeAnswer()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(bool, relayed);
        QFETCH(bool, answered);
        QFETCH(bool, dialled);
        TestRelay relay;
        PunchingNode ours;
        QVERIFY(ours.swarm->connect(infoOf(relay.swarm()), soon()));
        // The relay client's addresses appear once the reservation is made, and the relay can
        // connect someone to us only after that.
        QVERIFY(waitFor([&] { return !ours.relay->addresses().isEmpty(); }));
        const Ed25519Key peerKey = Ed25519Key::generate();
        const auto peer = startSwarm(peerKey);
        const QByteArray ourId = ours.swarm->localPeerId();
        std::shared_ptr<Connection> connection;
        if (relayed) {
            QCOMPARE(relay.connect(*ours.swarm, *peer, {120, 1 << 17}), CircuitMessage::Ok);
            // No addresses are given, so there is nothing to dial and the circuit the relay has
            // just set up is what comes back. The check on isRelayed() below confirms it.
            connection = peer->connect({ourId, {}}, soon());
        } else {
            connection = peer->connect(infoOf(*ours.swarm), soon());
        }
        QVERIFY(connection);
        QCOMPARE(connection->isRelayed(), relayed);
        // In the row on a direct connection the count is already 1 here, so the end of the test
        // looks for a change and not for zero.
        const int directBefore = directConnections(*peer, ourId);

        const auto stream = connection->session().openStream(soon());
        QVERIFY(stream);
        StreamReader reader(*stream);
        const QByteArray ourConnect = message(DcutrMessage::Type::Connect, peer->listenAddresses());
        // Every message goes out through here, with its length prefix. The result matters for the
        // first one: if the write fails, nothing is read and the exchange counts as unanswered.
        const auto send = [&](const QByteArray &bytes) {
            return stream->write(LengthPrefix::encode(bytes == "CONNECT" ? ourConnect : bytes), soon());
        };
        // Refused at once, the stream may be gone before the protocol's name came back.
        const bool selected = Multistream::select(*stream, reader, HolePuncher::Protocol, soon());
        // Over a relay the protocol must be agreed on in every row, as those refusals come only
        // after a message. On a direct connection either outcome is accepted.
        QVERIFY(selected || !relayed);
        std::optional<DcutrMessage> decoded;
        if (selected && send(first)) {
            // Nothing comes back when the stream is reset or the five seconds run out, and bytes
            // that do not decode count the same: decoded stays empty.
            const auto reply = reader.readMessage(DcutrMessage::MaxSize, deadlineIn(std::chrono::seconds(5)));
            decoded = reply ? DcutrMessage::decode(*reply) : std::nullopt;
        }
        QCOMPARE(decoded.has_value(), answered);
        if (answered) {
            QCOMPARE(decoded->type, DcutrMessage::Type::Connect);
            QCOMPARE(decoded->observedAddresses, ours.swarm->listenAddresses());
            if (!second.isEmpty())
                send(second);
            // The stream ends: after our dial, or when the exchange is given up.
            QVERIFY(!reader.readMessage(DcutrMessage::MaxSize, deadlineIn(std::chrono::seconds(5))));
        }
        if (dialled) {
            QVERIFY(waitFor([&] { return directConnections(*peer, ourId) > directBefore; }));
        } else {
            // A dial that should not happen would need a moment to show, so the count is compared
            // after a pause and not at once.
            QTest::qWait(300);
            QCOMPARE(directConnections(*peer, ourId), directBefore);
        }
        // Only the stream was refused: the connection goes on.
        QVERIFY(!connection->isClosed());
        QVERIFY(peer->ping(connection, soon()));
    }

    // A peer across our relay that names someone else's ports, exchange after exchange, gets a
    // few dials out of us: a few exchanges, a few addresses each.
    void punchesAreBounded()
    {
        TestRelay relay;
        PunchingNode ours;
        QVERIFY(ours.swarm->connect(infoOf(relay.swarm()), soon()));
        QVERIFY(waitFor([&] { return !ours.relay->addresses().isEmpty(); }));
        const auto peer = startSwarm(Ed25519Key::generate());
        // 1 << 20 is 1,048,576 bytes, eight times the limit in the other cases, as many exchanges
        // share this one connection.
        QCOMPARE(relay.connect(*ours.swarm, *peer, {120, 1 << 20}), CircuitMessage::Ok);
        const auto connection = peer->connect({ours.swarm->localPeerId(), {}}, soon());
        QVERIFY(connection && connection->isRelayed());

        // The victim: ports that take connections and say nothing.
        std::vector<std::unique_ptr<QTcpServer>> victim;
        QList<QByteArray> victimAddresses;
        int dialled = 0;
        // Each server has a port of its own, chosen by the system, so every address offered is
        // distinct and every dial to one of them can be counted.
        for (int i = 0; i < 16; ++i) {
            victim.push_back(std::make_unique<QTcpServer>());
            QVERIFY(victim.back()->listen(QHostAddress::LocalHost, 0));
            // The servers emit this on the test's own thread while qWait runs the event loop, so a
            // plain int is enough for the count. The raw pointer stays valid when the vector
            // grows, since only the unique_ptr moves.
            QObject::connect(victim.back().get(), &QTcpServer::newConnection, [&dialled, server = victim.back().get()] {
                while (server->hasPendingConnections())
                    server->nextPendingConnection(), ++dialled;
            });
            victimAddresses.append(*Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/%1"_s.arg(victim.back()->serverPort())));
        }
        const QByteArray connect = LengthPrefix::encode(message(DcutrMessage::Type::Connect, victimAddresses));
        const QByteArray sync = LengthPrefix::encode(message(DcutrMessage::Type::Sync, {}));
        std::atomic<int> exchanges = 0, answered = 0;
        std::atomic<bool> done = false;
        // Runs beside the event loop, as its reads and writes block. It captures by reference, so
        // it has to be joined before the function's locals go away. A connection that opens no
        // more streams ends the loop early.
        std::thread attacker([&] {
            while (!done) {
                const auto stream = connection->session().openStream(soon());
                if (!stream)
                    break;
                StreamReader reader(*stream);
                ++exchanges;
                // An exchange counts as answered only if the protocol was agreed on, our CONNECT
                // was written and a reply came within three seconds. A refusal at any of these
                // steps adds to exchanges alone.
                if (Multistream::select(*stream, reader, HolePuncher::Protocol, soon()) && stream->write(connect, soon())
                    && reader.readMessage(DcutrMessage::MaxSize, deadlineIn(std::chrono::seconds(3)))) {
                    ++answered;
                    stream->write(sync, soon());
                    stream->closeWrite();
                    // Waits for the other side to finish before the next round, so that exchanges
                    // follow one another and are not refused merely for overlapping.
                    reader.readMessage(DcutrMessage::MaxSize, deadlineIn(std::chrono::seconds(3)));
                }
                stream->reset();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        // qWait and not a plain sleep: the servers' newConnection signals need the event loop, and
        // without it dialled would stay 0.
        QTest::qWait(8000);
        done = true;
        attacker.join();
        // Dials begun in the last exchange may still arrive after the join, and they have to be in
        // the count.
        QTest::qWait(500);
        // PunchingNode changes only the two timeouts, so the default bounds on exchanges and dials
        // apply to it.
        const HolePuncher::Options defaults;
        // More must have been tried than is allowed, or the two checks below would not show that a
        // bound was reached.
        QVERIFY2(exchanges > defaults.peerExchanges, qPrintable(QString::number(exchanges)));
        QCOMPARE(answered.load(), defaults.peerExchanges);
        QVERIFY2(dialled <= defaults.peerExchanges * defaults.maxDials, qPrintable(QString::number(dialled)));
    }

    // Our dials fail but the peer's gets through: the exchange is told as the success it is.
    void aPunchFromTheOtherSideCounts()
    {
        // A message handler is a plain function pointer, so the lambda cannot capture and reaches
        // the list through statics. They outlive the call, hence the clear(), and messages may
        // come from other threads, hence the lock.
        static QStringList logged;
        static std::mutex loggedLock;
        logged.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            std::lock_guard lock(loggedLock);
            if (text.contains(u"punch"_s))
                logged.append(text);
        });
        // Puts the old handler back however the test ends, also when a failed QVERIFY returns
        // early. Declared before the node, it acts after the node is gone, so messages from its
        // shutdown are still caught here.
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        TestRelay relay;
        PunchingNode ours;
        QVERIFY(ours.swarm->connect(infoOf(relay.swarm()), soon()));
        QVERIFY(waitFor([&] { return !ours.relay->addresses().isEmpty(); }));
        const auto peer = startSwarm(Ed25519Key::generate());
        QCOMPARE(relay.connect(*ours.swarm, *peer, {120, 1 << 17}), CircuitMessage::Ok);
        const QByteArray ourId = ours.swarm->localPeerId();
        const auto connection = peer->connect({ourId, {}}, soon());
        QVERIFY(connection && connection->isRelayed());
        // Listening on port 0 and closing again yields a port that was free a moment ago, where a
        // dial is refused at once and does not run into a timeout.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const QByteArray nowhere = *Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/%1"_s.arg(closed.serverPort()));
        closed.close();

        const auto stream = connection->session().openStream(soon());
        QVERIFY(stream);
        StreamReader reader(*stream);
        QVERIFY(Multistream::select(*stream, reader, HolePuncher::Protocol, soon()));
        QVERIFY(stream->write(LengthPrefix::encode(message(DcutrMessage::Type::Connect, {nowhere})), soon()));
        QVERIFY(reader.readMessage(DcutrMessage::MaxSize, soon()));
        QVERIFY(stream->write(LengthPrefix::encode(message(DcutrMessage::Type::Sync, {})), soon()));
        QTest::qWait(500); // our dial to the closed port has failed by now
        // The peer's own dial arrives while the exchange is still open, after our node's attempts
        // have failed. This is the order of events the case is about.
        QVERIFY(peer->dialDirect({ourId, {}}, ours.swarm->listenAddresses().value(0), soon()));
        stream->closeWrite();
        reader.readMessage(DcutrMessage::MaxSize, soon());
        // Keeps only lines that name this peer, so that messages about others cannot decide the
        // result. It takes the lock, as the node may be logging meanwhile.
        const auto said = [&] {
            std::lock_guard lock(loggedLock);
            return logged.filter(QString::fromLatin1(base58Encode(peer->localPeerId()))).join(u'\n');
        };
        QVERIFY(waitFor([&] { return !said().isEmpty(); }));
        QVERIFY2(said().contains(u"punched through to"_s) && !said().contains(u"could not"_s), qPrintable(said()));
    }

    // While an exchange with a peer runs, a second one it starts is refused.
    void oneExchangeWithAPeerAtATime()
    {
        TestRelay relay;
        PunchingNode ours;
        QVERIFY(ours.swarm->connect(infoOf(relay.swarm()), soon()));
        QVERIFY(waitFor([&] { return !ours.relay->addresses().isEmpty(); }));
        const auto peer = startSwarm(Ed25519Key::generate());
        QCOMPARE(relay.connect(*ours.swarm, *peer, {120, 1 << 17}), CircuitMessage::Ok);
        const auto connection = peer->connect({ours.swarm->localPeerId(), {}}, soon());
        QVERIFY(connection);
        const QByteArray connect = LengthPrefix::encode(message(DcutrMessage::Type::Connect, peer->listenAddresses()));
        std::shared_ptr<YamuxStream> streams[2];
        std::unique_ptr<StreamReader> readers[2];
        // Both streams agree on the protocol before either sends a message. The first then stays
        // silent, which leaves its exchange open while the second is tried.
        for (int i = 0; i < 2; ++i) {
            streams[i] = connection->session().openStream(soon());
            QVERIFY(streams[i]);
            readers[i] = std::make_unique<StreamReader>(*streams[i]);
            if (!Multistream::select(*streams[i], *readers[i], HolePuncher::Protocol, soon()))
                QCOMPARE(i, 1); // the second may be refused before its name came back
        }
        // The second stream speaks first and still gets no answer, so it is the open exchange that
        // counts and not the order of the messages. The first is used afterwards, to show that the
        // refusal did not disturb it.
        streams[1]->write(connect, soon());
        QVERIFY(!readers[1]->readMessage(DcutrMessage::MaxSize, soon()));
        QVERIFY(streams[0]->write(connect, soon()));
        const auto answer = readers[0]->readMessage(DcutrMessage::MaxSize, soon());
        QVERIFY(answer && DcutrMessage::decode(*answer));
    }

    // A peer that speaks the protocol reached us through our relay: we start, and start again
    // while our dials fail, three times in all.
    void exchangesWeStart_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("exchanges");
        QTest::addColumn<bool>("direct");
        QTest::newRow("it can be dialled") << u"reachable"_s << 1 << true;
        // Three matches the default number of retries checked in optionsFromConfig. Only failed
        // dials lead to another try: the rows with a wrong answer or none expect a single
        // exchange.
        QTest::newRow("it cannot be dialled") << u"unreachable"_s << 3 << false;
        QTest::newRow("it answers SYNC") << u"sync"_s << 1 << false;
        QTest::newRow("it does not answer") << u"nothing"_s << 1 << false;
    }
    void exchangesWeStart()
    {
        QFETCH(QString, answer);
        QFETCH(int, exchanges);
        QFETCH(bool, direct);
        TestRelay relay;
        PunchingNode ours;
        QVERIFY(ours.swarm->connect(infoOf(relay.swarm()), soon()));
        QVERIFY(waitFor([&] { return !ours.relay->addresses().isEmpty(); }));
        const Ed25519Key peerKey = Ed25519Key::generate();
        const auto peer = startSwarm(peerKey);
        // Only the reachable peer gives its real addresses. The others name port 9 on loopback,
        // where no direct connection is expected to come about.
        const QList<QByteArray> reply = answer == u"reachable"_s ? peer->listenAddresses()
                                                                : QList{*Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/9"_s)};
        std::atomic<int> started = 0, synced = 0;
        // Declared after the counters, the swarms and the reply, which the threads use by
        // reference, so the joins come before any of these is destroyed.
        Threads threads;
        // Set before the relay connects the two, since our node may start its exchange as soon as
        // it sees the connection. The work moves to a thread so that the taker returns at once,
        // and the stream is captured by value to keep it alive there.
        peer->setStreamTaker(HolePuncher::Protocol, [&](const std::shared_ptr<Connection> &,
                                                        const std::shared_ptr<YamuxStream> &stream, QByteArray buffered) {
            threads.start([&, stream, buffered] {
                // The reader starts with the bytes that had already been read along with the
                // protocol's name. Without them the beginning of our node's CONNECT could be lost.
                StreamReader reader(*stream, buffered);
                const auto connect = reader.readMessage(DcutrMessage::MaxSize, soon());
                const auto decoded = connect ? DcutrMessage::decode(*connect) : std::nullopt;
                // An opening that is not a CONNECT with exactly our listen addresses is reset and
                // not counted, so started also vouches for what our node sent.
                if (!decoded || decoded->type != DcutrMessage::Type::Connect
                    || decoded->observedAddresses != ours.swarm->listenAddresses())
                    return stream->reset();
                ++started;
                if (answer == u"nothing"_s)
                    return (void)reader.readMessage(DcutrMessage::MaxSize, soon());
                const auto type = answer == u"sync"_s ? DcutrMessage::Type::Sync : DcutrMessage::Type::Connect;
                stream->write(LengthPrefix::encode(message(type, reply)), soon());
                const auto sync = reader.readMessage(DcutrMessage::MaxSize, soon());
                if (sync && DcutrMessage::decode(*sync) && DcutrMessage::decode(*sync)->type == DcutrMessage::Type::Sync)
                    ++synced;
                stream->closeWrite();
                reader.readMessage(DcutrMessage::MaxSize, soon());
            });
        });
        QCOMPARE(relay.connect(*ours.swarm, *peer, {120, 1 << 17}), CircuitMessage::Ok);
        const QByteArray ourId = ours.swarm->localPeerId();
        QVERIFY2(waitFor([&] { return started == exchanges; }), qPrintable(QString::number(started)));
        // Time for an exchange too many to appear. The wait above ends as soon as the expected
        // number is reached and would not notice a fourth.
        QTest::qWait(2500);
        QCOMPARE(started.load(), exchanges);
        // A SYNC follows only when the peer answered with a CONNECT: one for the reachable peer,
        // three for the unreachable one, none in the other two rows.
        QCOMPARE(synced.load(), answer == u"reachable"_s || answer == u"unreachable"_s ? exchanges : 0);
        QCOMPARE(directConnections(*peer, ourId) > 0, direct);
        if (direct) {
            // New streams take the direct connection.
            const auto chosen = ours.swarm->connect({peerKey.peerIdBytes(), {}}, soon());
            QVERIFY(chosen && !chosen->isRelayed());
        }
    }

    void optionsFromConfig_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("warned");
        QTest::newRow("left out") << "{}"_ba << true << false;
        QTest::newRow("on") << R"({"Swarm":{"EnableHolePunching":true}})"_ba << true << false;
        QTest::newRow("off") << R"({"Swarm":{"EnableHolePunching":false}})"_ba << false << false;
        // Without a setting of its own, hole punching follows the relay client. In the next row it
        // is asked for explicitly and stays on, but with a warning.
        QTest::newRow("left out, relay client off")
            << R"({"Swarm":{"RelayClient":{"Enabled":false}}})"_ba << false << false;
        QTest::newRow("on, relay client off")
            << R"({"Swarm":{"EnableHolePunching":true,"RelayClient":{"Enabled":false}}})"_ba << true << true;
        // A value of the wrong type is reported, and the default stays in force, which is on.
        QTest::newRow("not a flag") << R"({"Swarm":{"EnableHolePunching":"yes"}})"_ba << true << true;
    }
    void optionsFromConfig()
    {
        QFETCH(QByteArray, config);
        QFETCH(bool, enabled);
        QFETCH(bool, warned);
        QStringList warnings;
        const auto options = HolePuncher::Options::fromConfig(QJsonDocument::fromJson(config).object(), &warnings);
        QCOMPARE(options.enabled, enabled);
        QCOMPARE(!warnings.isEmpty(), warned);
        // No row sets the number of retries, so this pins the default that exchangesWeStart relies
        // on for its three exchanges.
        QCOMPARE(options.retries, 3);
    }
};

// Runs the tests under a QCoreApplication: there is an event loop for qWait and the TCP servers,
// but no display is needed.
QTEST_GUILESS_MAIN(TestDcutr)
#include "tst_dcutr.moc"
