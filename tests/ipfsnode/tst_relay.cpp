// The circuit relay client in process, over real loopback sockets: its messages, vouchers and
// circuit addresses read with their bounds; reservations made, renewed, refused and dropped with
// a relay played by the test; and connections a relay brings, within their limits, refused
// from relays that hold no reservation for us.

#include "testrelay.h"

#include <keys/ed25519key.h>
#include <formats/protobuf.h>
#include <p2p/nat/circuitmessage.h>
#include <p2p/swarm/connection.h>
#include <p2p/transport/lengthprefix.h>
#include <formats/multiaddress.h>
#include <p2p/transport/multistream.h>
#include <p2p/nat/relayclient.h>
#include <p2p/nat/reservationvoucher.h>
#include <p2p/transport/streamreader.h>
#include <p2p/swarm/swarm.h>
#include <p2p/transport/yamuxstream.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;
using namespace IpfsNode;
using namespace IpfsNode::P2p;

namespace {

using namespace RelayTesting;

// Protocol name that Client answers by sending the message back unchanged. relayedConnections uses
// it to push a known number of bytes through a relay.
constexpr char Echo[] = "/vorlet/test/echo/1.0.0";

// Our side: a swarm with its relay client, on from the start.
struct Client
{
    // The handler is set and the relay client started before the swarm starts, so neither is
    // missing when the first peer arrives. Port 0 lets the system pick a free port, and tests read
    // the real one back from the swarm.
    explicit Client(RelayClient::Options options = onOptions(), SwarmOptions swarmOptions = {})
    {
        swarmOptions.listenAddresses = {*Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/0"_s)};
        swarm = std::make_unique<Swarm>(key, swarmOptions);
        swarm->listen();
        relay = std::make_unique<RelayClient>(*swarm, options);
        relay->setAddressesChanged([this] { ++addressChanges; });
        swarm->setHandler(Echo, [](const QByteArray &, const QByteArray &message) { return std::optional(message); });
        relay->start();
        swarm->start();
    }
    // Both parts are stopped while every member still exists. The members then go in reverse order
    // of declaration, so the relay client is destroyed before the swarm it was given a reference
    // to, and the swarm before its key.
    ~Client()
    {
        swarm->stop();
        relay->stop();
    }
    // Sets only the mode and leaves the rest at the defaults. Tests that need other values change
    // the returned copy before they build the Client.
    static RelayClient::Options onOptions()
    {
        RelayClient::Options options;
        options.mode = RelayClient::Options::Mode::On;
        return options;
    }

    const Ed25519Key key = Ed25519Key::generate();
    std::unique_ptr<Swarm> swarm;
    std::unique_ptr<RelayClient> relay;
    // Goes up by one with each call of the addresses-changed callback. Tests compare it with 0 and
    // 1 to show that failures and plain renewals are not reported as changes.
    std::atomic<int> addressChanges = 0;
};

} // namespace

// Lets the enum be a column of a test table: reservationsRefused_data adds it and QFETCH reads it
// back.
Q_DECLARE_METATYPE(RelayTesting::TestRelay::Misbehaviour)

class TestRelayClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One structure serves both protocols, so encode and decode are told which one is meant. The
    // same number on the wire stands for different types in hop and in stop messages.
    void messagesRoundTrip()
    {
        CircuitMessage hop;
        hop.type = CircuitMessage::Type::Status;
        // The _ba literal keeps its full length, so the zero bytes inside the address survive. The
        // voucher here is plain text: decode hands it on as bytes and leaves checking it to
        // ReservationVoucher::open.
        hop.reservation = CircuitMessage::Reservation{1234567, {"\x04\x7f\x00\x00\x01"_ba}, "voucher"};
        hop.limit = CircuitMessage::Limit{120, 131072};
        hop.status = CircuitMessage::Ok;
        hop.hasStatus = true;
        const auto readHop = CircuitMessage::decode(hop.encode(CircuitMessage::Protocol::Hop), CircuitMessage::Protocol::Hop);
        QVERIFY(readHop);
        QCOMPARE(readHop->status, CircuitMessage::Ok);
        QCOMPARE(readHop->reservation->expire, 1234567u);
        QCOMPARE(readHop->reservation->voucher, "voucher"_ba);
        QCOMPARE(readHop->limit->dataBytes, 131072u);

        CircuitMessage stop;
        stop.type = CircuitMessage::Type::Connect;
        stop.hasPeer = true;
        stop.peerId = "peer";
        stop.limit = CircuitMessage::Limit{2, 0};
        const QByteArray encoded = stop.encode(CircuitMessage::Protocol::Stop);
        QCOMPARE(encoded.left(2), "\x08\x00"_ba); // stop CONNECT is 0 on the wire, hop CONNECT is 1
        const auto readStop = CircuitMessage::decode(encoded, CircuitMessage::Protocol::Stop);
        QVERIFY(readStop);
        QCOMPARE(readStop->type, CircuitMessage::Type::Connect);
        QCOMPARE(readStop->peerId, "peer"_ba);
        QCOMPARE(readStop->limit->durationSeconds, 2u);
    }

    // Each row breaks one rule of the format. The second column picks the protocol, because a type
    // may exist in one and not in the other.
    void malformedMessagesAreRefused_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("hop");
        QByteArray many;
        // The type is written first, so that the count of addresses, and not a missing type, is
        // what gets the message refused.
        Protobuf::appendUint(many, 1, 0);
        QByteArray peer;
        for (int i = 0; i < 17; ++i)
            Protobuf::appendBytes(peer, 2, "addr");
        Protobuf::appendBytes(many, 2, peer);
        QByteArray big;
        Protobuf::appendUint(big, 1, 2);
        // The field's content alone is MaxSize bytes. The type before it and the field's own tag
        // and length push the whole message a few bytes past the bound.
        Protobuf::appendBytes(big, 7, QByteArray(CircuitMessage::MaxSize, 'x'));
        QTest::newRow("hop type out of range") << "\x08\x07"_ba << true;
        QTest::newRow("stop has no RESERVE") << "\x08\x02"_ba << false;
        // 0x28 is the tag of field 5 as a varint and 0x64 is the value 100, so the message is
        // well-formed protobuf that lacks field 1, the type.
        QTest::newRow("no type") << "\x28\x64"_ba << true;
        // 0x1a opens field 3 as a block of bytes and 0x10 gives its length as 16, but only one
        // byte follows.
        QTest::newRow("truncated") << "\x08\x02\x1a\x10\x08"_ba << true;
        QTest::newRow("too many addresses") << many << true;
        QTest::newRow("oversized") << big << true;
    }
    void malformedMessagesAreRefused()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, hop);
        QVERIFY(!CircuitMessage::decode(message, hop ? CircuitMessage::Protocol::Hop : CircuitMessage::Protocol::Stop));
    }

    void vouchers_data()
    {
        QTest::addColumn<QByteArray>("envelope");
        QTest::addColumn<bool>("opens");
        const Ed25519Key relay = Ed25519Key::generate();
        const Ed25519Key other = Ed25519Key::generate();
        const ReservationVoucher voucher{relay.peerIdBytes(), "peer", 99};
        // Flips the lowest bit of the payload's last byte, found by searching the envelope for the
        // payload, which must therefore stand in it verbatim. No length changes, so the envelope
        // still reads as one and the signature is what gives the change away.
        QByteArray tampered = envelope(relay, ReservationVoucher::PayloadType, voucher.payload());
        tampered[tampered.indexOf(voucher.payload()) + voucher.payload().size() - 1] ^= 1;
        QTest::newRow("signed by the relay") << envelope(relay, ReservationVoucher::PayloadType, voucher.payload()) << true;
        QTest::newRow("tampered") << tampered << false;
        // The payload still names the first key's peer as the relay. A signature is not enough by
        // itself: the signer has to be the relay that the voucher names.
        QTest::newRow("signed by another") << envelope(other, ReservationVoucher::PayloadType, voucher.payload()) << false;
        // Signer and payload are those of the good row and only the type differs, so a signature
        // made for another purpose cannot pass as a voucher.
        QTest::newRow("another payload type")
            << envelope(relay, QByteArray::fromHex("0301"), voucher.payload()) << false;
        QTest::newRow("not an envelope") << "\xff\xff"_ba << false;
    }
    // The contents are compared only where the envelope should open. An expiration of 99 is
    // accepted, which shows that open reports the time and leaves judging it to the caller.
    void vouchers()
    {
        QFETCH(QByteArray, envelope);
        QFETCH(bool, opens);
        const auto opened = ReservationVoucher::open(envelope);
        QCOMPARE(opened.has_value(), opens);
        if (opens) {
            QCOMPARE(opened->peer, "peer"_ba);
            QCOMPARE(opened->expiration, 99u);
        }
    }

    // A circuit address needs the relay's peer ID right before /p2p-circuit. A target may follow
    // or be left out, as in the address we announce for ourselves, but nothing may come after the
    // target.
    void circuitAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isCircuit");
        QTest::addColumn<QString>("relayAddress");
        const QString relay = u"12D3KooWAx5o8JRH6EYRHL2PqY9bW8XaGAqsSg6FRtLDZ7VbPXEP"_s;
        const QString target = u"12D3KooWJWoaqZhDaoEFshF7Rh1bpY9ohihFhzcW6d69Lr2NASuq"_s;
        QTest::newRow("with target") << u"/ip4/127.0.0.1/tcp/4001/p2p/%1/p2p-circuit/p2p/%2"_s.arg(relay, target) << true
                                     << u"/ip4/127.0.0.1/tcp/4001"_s;
        QTest::newRow("ours") << u"/ip4/127.0.0.1/tcp/4001/p2p/%1/p2p-circuit"_s.arg(relay) << true
                              << u"/ip4/127.0.0.1/tcp/4001"_s;
        QTest::newRow("no relay named") << u"/ip4/127.0.0.1/tcp/4001/p2p-circuit/p2p/%1"_s.arg(target) << false << QString();
        QTest::newRow("direct") << u"/ip4/127.0.0.1/tcp/4001/p2p/%1"_s.arg(target) << false << QString();
        QTest::newRow("more after the target")
            << u"/ip4/127.0.0.1/tcp/4001/p2p/%1/p2p-circuit/p2p/%2/p2p-circuit"_s.arg(relay, target) << false << QString();
    }
    void circuitAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, isCircuit);
        QFETCH(QString, relayAddress);
        const auto binary = Multiaddress::fromText(address);
        // Every row has to be a well-formed multiaddress, so the rows that are no circuits are
        // turned down by Multiaddress::circuit and not by the text parser.
        QVERIFY(binary);
        const auto circuit = Multiaddress::circuit(*binary);
        QCOMPARE(circuit.has_value(), isCircuit);
        // The relay's address comes back without its /p2p/ part, so both good rows give the same
        // text. The other rows leave the column empty and it is not compared.
        if (isCircuit)
            QCOMPARE(Multiaddress::toText(circuit->relayAddress), relayAddress);
    }

    // A relay among our peers: the client reserves, announces the circuit address, renews
    // before the reservation ends, and drops it when the relay goes. A relay slow to end its
    // side of a reservation's stream sees the stream end, not reset.
    void reservesRenewsAndDrops()
    {
        TestRelay relay;
        relay.lifetimeSeconds = 4; // renewed half way
        relay.closeDelayMs = 300;
        RelayClient::Options options = Client::onOptions();
        // Without a least interval between requests, the reservation's lifetime alone decides when
        // it is renewed.
        options.minInterval = std::chrono::milliseconds(0);
        Client client(options);
        QVERIFY(client.swarm->connect(infoOf(relay.swarm()), soon()));
        QVERIFY(waitFor([&] { return !client.relay->addresses().isEmpty(); }));
        // What we announce is built from the relay's listening address, then the relay's peer ID,
        // then the circuit part.
        const QByteArray expected = Multiaddress::circuitThrough(
            Multiaddress::withPeerId(relay.swarm().listenAddresses().value(0), relay.id()));
        QCOMPARE(client.relay->addresses(), QList<QByteArray>{expected});
        QVERIFY(client.swarm->announcedAddresses().contains(expected));
        QCOMPARE(client.relay->reservations().value(0).limit.dataBytes, 1u << 17);
        QVERIFY(client.addressChanges > 0);

        // Renewed half way through 4 seconds, the requests come at about 0, 2 and 4 seconds, so by
        // the third the first reservation is at its end. The address must still be the same single
        // one.
        QVERIFY(waitFor([&] { return relay.reserves >= 3; }, 10000)); // past the first ones' ends
        QCOMPARE(client.relay->addresses(), QList<QByteArray>{expected});
        QCOMPARE(relay.resetBeforeEnd.load(), 0);

        // The relay closes the connection from its side, so the client has to notice the loss by
        // itself and withdraw the address from the swarm as well.
        relay.swarm().disconnect(client.swarm->localPeerId());
        QVERIFY(waitFor([&] { return client.relay->addresses().isEmpty(); }));
        QVERIFY(!client.swarm->announcedAddresses().contains(expected));
    }

    // Who dialled matters: when the relay dials us, the connection comes from whatever port its
    // socket was given, which need not be the one it listens on. The port therefore cannot be read
    // off the connection.
    void reservationAddressesAreChecked_data()
    {
        QTest::addColumn<bool>("weDialled");
        QTest::newRow("we dialled the relay") << true;
        QTest::newRow("the relay dialled us") << false;
    }
    // A reservation's addresses are announced only where the relay is: on the host it is
    // connected from, where it answers as itself. Another host, another peer's port on its
    // host, or a port nothing listens on are left out.
    void reservationAddressesAreChecked()
    {
        QFETCH(bool, weDialled);
        TestRelay relay;
        const auto neighbour = startSwarm(Ed25519Key::generate());
        // Takes a port from the system and gives it back at once, which yields a port number on
        // the relay's own host where nothing should be listening.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 closedPort = closed.serverPort();
        closed.close();
        const QByteArray real = relay.swarm().listenAddresses().value(0);
        const auto withRelay = [&](const QString &text) { return Multiaddress::withPeerId(*Multiaddress::fromText(text), relay.id()); };
        // The offers are two other hosts, the closed port, the neighbour's port under the relay's
        // ID, and the real address. The real one is last, so a client that kept only the first
        // offer, or stopped at the first failure, would not pass.
        relay.offer({withRelay(u"/ip4/8.8.8.8/tcp/53"_s), withRelay(u"/ip4/10.0.0.1/tcp/22"_s),
                     withRelay(u"/ip4/127.0.0.1/tcp/%1"_s.arg(closedPort)),
                     Multiaddress::withPeerId(neighbour->listenAddresses().value(0), relay.id()),
                     Multiaddress::withPeerId(real, relay.id())});
        Client client;
        if (weDialled)
            QVERIFY(client.swarm->connect(infoOf(relay.swarm()), soon()));
        else
            QVERIFY(relay.swarm().connect(infoOf(*client.swarm), soon()));
        // The longer wait leaves time for trying the offered addresses, since none is announced
        // before it has been checked.
        QVERIFY(waitFor([&] { return !client.relay->addresses().isEmpty(); }, 15000));
        const QByteArray expected = Multiaddress::circuitThrough(Multiaddress::withPeerId(real, relay.id()));
        // The whole list is compared, so one wrong address kept beside the right one fails the
        // test too.
        QCOMPARE(client.relay->addresses(), QList<QByteArray>{expected});
    }

    // A relay that gives three-second reservations has each renewed before it ends, though not
    // more often than the least interval; peers hear of our addresses once.
    void shortReservationsAreRenewedInTime()
    {
        TestRelay relay;
        relay.lifetimeSeconds = 3;
        // The default options are used here, so the default least interval applies, unlike in
        // reservesRenewsAndDrops.
        Client client;
        QVERIFY(client.swarm->connect(infoOf(relay.swarm()), soon()));
        QVERIFY(waitFor([&] { return !client.relay->addresses().isEmpty(); }));
        QElapsedTimer held;
        held.start();
        // Looks every 100 ms for 8 seconds, more than two lifetimes, so a gap between the end of
        // one reservation and the next is likely to be seen and is reported with its time.
        while (held.elapsed() < 8000) {
            QVERIFY2(!client.relay->addresses().isEmpty(), qPrintable(u"lapsed after %1 ms"_s.arg(held.elapsed())));
            QTest::qWait(100);
        }
        // Renewing at half of 3 seconds would give about six requests in 8 seconds: at 0, 1.5, 3,
        // 4.5, 6 and 7.5. The bounds leave room for slow machines and still catch a client that
        // asks over and over.
        QVERIFY2(relay.reserves >= 5 && relay.reserves <= 10, qPrintable(QString::number(relay.reserves)));
        // A renewal that leaves the addresses as they were must not call the callback again.
        QCOMPARE(client.addressChanges.load(), 1);
    }

    // Each row departs in one way from a good answer, which would be status Ok, an honest voucher,
    // 3600 seconds and no misbehaviour. Together with the reason expected in the log, this shows
    // that the client failed for the cause the row is about.
    void reservationsRefused_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("forged");
        QTest::addColumn<int>("lifetime");
        QTest::addColumn<TestRelay::Misbehaviour>("misbehaviour");
        QTest::addColumn<QString>("reason"); // as the log tells it
        using M = TestRelay::Misbehaviour;
        QTest::newRow("refused") << int(CircuitMessage::ReservationRefused) << false << 3600 << M::None
                                 << u"reservation refused"_s;
        QTest::newRow("forged voucher") << int(CircuitMessage::Ok) << true << 3600 << M::None
                                        << u"the reservation's voucher does not check"_s;
        QTest::newRow("already ended") << int(CircuitMessage::Ok) << false << -10 << M::None
                                       << u"the reservation has run out already"_s;
        QTest::newRow("no answer") << int(CircuitMessage::Ok) << false << 3600 << M::Silent
                                   << u"the relay did not answer in time"_s;
        QTest::newRow("reset") << int(CircuitMessage::Ok) << false << 3600 << M::Reset
                               << u"the relay reset the stream"_s;
    }
    void reservationsRefused()
    {
        QFETCH(int, status);
        QFETCH(bool, forged);
        QFETCH(int, lifetime);
        QFETCH(TestRelay::Misbehaviour, misbehaviour);
        QFETCH(QString, reason);
        TestRelay relay;
        relay.status = CircuitMessage::Status(status);
        relay.forgedVoucher = forged;
        relay.lifetimeSeconds = lifetime;
        relay.misbehaviour = misbehaviour;
        RelayClient::Options options = Client::onOptions();
        // Has to be well below the 1500 ms waited further down, or the silent relay would not yet
        // have timed out when the checks are made.
        options.timeout = std::chrono::milliseconds(500);
        // QTest fails the test if an announced message never comes, so this line is a check as
        // well. It has to be set before the client can log anything. The \S+ stands for the
        // relay's name, which changes with each run, and the reason is escaped so that it is
        // matched literally.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(u"^no reservation with \\S+ : "_s + QRegularExpression::escape(reason) + u"$"_s));
        Client client(options);
        QVERIFY(client.swarm->connect(infoOf(relay.swarm()), soon()));
        // Waits for the request to arrive first, so the pause after it covers the relay's answer,
        // the timeout and any hasty second request.
        QVERIFY(waitFor([&] { return relay.reserves == 1; }));
        QTest::qWait(1500);
        QVERIFY(client.relay->addresses().isEmpty());
        QCOMPARE(relay.reserves.load(), 1); // asked again only after a while
        QCOMPARE(client.addressChanges.load(), 0);
    }

    // A peer the relay brings is a connection like any other, ended at the relay's limits.
    void relayedConnections_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("dataBytes");
        QTest::newRow("unlimited") << 0 << 0;
        QTest::newRow("data limit") << 0 << 100'000;
        QTest::newRow("time limit") << 2 << 0;
    }
    void relayedConnections()
    {
        QFETCH(int, seconds);
        QFETCH(int, dataBytes);
        TestRelay relay;
        Client client;
        QVERIFY(client.swarm->connect(infoOf(relay.swarm()), soon()));
        // The reservation has to be in place first, because the client refuses peers from a relay
        // that holds none for it.
        QVERIFY(waitFor([&] { return !client.relay->addresses().isEmpty(); }));

        const Ed25519Key remoteKey = Ed25519Key::generate();
        const auto remote = startSwarm(remoteKey);
        QCOMPARE(relay.connect(*client.swarm, *remote, {std::uint32_t(seconds), std::uint64_t(dataBytes)}),
                 CircuitMessage::Ok);
        QVERIFY(waitFor([&] { return connectedTo(*client.swarm, remoteKey.peerIdBytes()); }));
        std::shared_ptr<Connection> relayed;
        for (const auto &connection : client.swarm->connections())
            if (connection->peerId() == remoteKey.peerIdBytes())
                relayed = connection;
        QVERIFY(relayed->isRelayed());
        // The connection's remote address reads as a circuit address, so other code can tell which
        // relay it came through.
        QVERIFY(Multiaddress::circuit(relayed->remoteAddress()));

        // Requests go over the relayed connection: the remote has no other way to us.
        const PeerInfo us{client.swarm->localPeerId(), {}};
        const QByteArray message(20'000, 'm');
        // Counts the echoes that came back whole and stops at the first that did not. The row with
        // the time limit must also get all ten through before its 2 seconds are up.
        int echoes = 0;
        for (; echoes < 10; ++echoes)
            if (remote->request(us, Echo, message, soon()) != message)
                break;
        if (dataBytes > 0) {
            // 20 kB each way per echo: the fifth or so is past the limit, and ends the connection.
            QVERIFY2(echoes >= 2 && echoes <= 5, qPrintable(QString::number(echoes)));
        } else {
            QCOMPARE(echoes, 10);
        }
        const bool ends = seconds > 0 || dataBytes > 0;
        // Allows the time limit itself plus 3 seconds: 5 seconds for the row with a time limit and
        // 3 for the one with a data limit.
        if (ends)
            QVERIFY(waitFor([&] { return !connectedTo(*client.swarm, remoteKey.peerIdBytes()); }, seconds * 1000 + 3000));
        else
            QVERIFY(connectedTo(*client.swarm, remoteKey.peerIdBytes()));
        QVERIFY(connectedTo(*client.swarm, relay.id())); // the relay's own connection stays
    }

    // Relayed handshakes that go silent, before their CONNECT or after it, do not keep out the
    // peer the relay brings next: the oldest gives way.
    void silentHandshakesGiveWay()
    {
        TestRelay relay;
        Client client;
        QVERIFY(client.swarm->connect(infoOf(relay.swarm()), soon()));
        QVERIFY(waitFor([&] { return !client.relay->addresses().isEmpty(); }));
        const auto remote = startSwarm(Ed25519Key::generate());
        // Holds on to the streams until the test ends, so that the handshakes stay pending and are
        // not ended by letting go of them.
        std::vector<std::shared_ptr<YamuxStream>> silent;
        // The client was built with the same default, so this many silent handshakes fill its
        // allowance exactly.
        const int pending = RelayClient::Options{}.maxPendingConnects;
        // Each stream claims a new peer ID, so none counts as a repeat of another. The last
        // argument alternates, which mixes the two kinds of silence.
        for (int i = 0; i < pending; ++i)
            if (auto stream = relay.openSilent(*client.swarm, Ed25519Key::generate().peerIdBytes(), i % 2 == 1))
                silent.push_back(stream);
        QCOMPARE(int(silent.size()), pending);
        QElapsedTimer waited;
        waited.start();
        CircuitMessage::Status status = CircuitMessage::Unused;
        // A single attempt may be refused, so it is repeated every 200 ms. The loop runs far
        // longer than the 3 seconds allowed below, so a success that comes too late is reported
        // with its time and not as a mere refusal.
        while (waited.elapsed() < 15000 && (status = relay.connect(*client.swarm, *remote, {})) != CircuitMessage::Ok)
            QTest::qWait(200);
        QCOMPARE(status, CircuitMessage::Ok);
        QVERIFY2(waited.elapsed() < 3000, qPrintable(QString::number(waited.elapsed())));
    }

    // Only a relay that holds a reservation for us may bring peers.
    void connectsWithoutAReservationAreRefused()
    {
        TestRelay held;
        TestRelay stranger;
        RelayClient::Options options = Client::onOptions();
        // With a static relay the client makes the connection itself, which is why this test never
        // calls connect towards the relay.
        options.staticRelays = {infoOf(held.swarm())};
        Client client(options);
        QVERIFY(waitFor([&] { return !client.relay->addresses().isEmpty(); }));
        const auto remote = startSwarm(Ed25519Key::generate());
        QCOMPARE(stranger.connect(*client.swarm, *remote, {}), CircuitMessage::PermissionDenied);
        QVERIFY(!connectedTo(*client.swarm, remote->localPeerId()));
        QCOMPARE(stranger.reserves.load(), 0); // a static relay is asked, not whoever relays

        // Switching the client off gives up the reservation, and the relay that held it is then
        // refused just as the stranger was. Being named in the options is not enough.
        client.relay->setEnabled(false);
        QVERIFY(waitFor([&] { return client.relay->addresses().isEmpty(); }));
        QCOMPARE(held.connect(*client.swarm, *remote, {}), CircuitMessage::PermissionDenied);
        client.relay->setEnabled(true);
        // Switching on starts a new reservation, and the relay may bring peers again only once
        // that is there, hence the wait before the last connect.
        QVERIFY(waitFor([&] { return !client.relay->addresses().isEmpty(); }));
        QCOMPARE(held.connect(*client.swarm, *remote, {}), CircuitMessage::Ok);
    }

    // Past its high water the connection manager closes others first: the relay that holds
    // our reservation stays.
    void theRelayStaysWhenConnectionsAreTrimmed()
    {
        TestRelay relay;
        SwarmOptions swarmOptions;
        // The relay's connection alone reaches the high water, and one more goes past it. A low
        // water of 0 asks for everything to be closed, so the relay stays only because it is
        // protected, and a grace period of 0 lets the new connection be closed at once.
        swarmOptions.highWater = 1;
        swarmOptions.lowWater = 0;
        swarmOptions.gracePeriod = std::chrono::milliseconds(0);
        Client client(Client::onOptions(), swarmOptions);
        QVERIFY(client.swarm->connect(infoOf(relay.swarm()), soon()));
        // The second peer may come only after the reservation is made, since it is the reservation
        // that keeps the relay from being trimmed.
        QVERIFY(waitFor([&] { return !client.relay->addresses().isEmpty(); }));
        const auto other = startSwarm(Ed25519Key::generate());
        QVERIFY(client.swarm->connect(infoOf(*other), soon()));
        QVERIFY(waitFor([&] { return !connectedTo(*client.swarm, other->localPeerId()); }));
        QVERIFY(connectedTo(*client.swarm, relay.id()));
        QVERIFY(!client.relay->addresses().isEmpty());
    }

    void optionsFromConfig()
    {
        // The first two addresses name the same peer on different hosts, and the third names no
        // peer at all.
        QJsonObject config = QJsonDocument::fromJson(R"({"Swarm": {"RelayClient": {"Enabled": true, "StaticRelays": [
            "/ip4/127.0.0.1/tcp/4001/p2p/12D3KooWAx5o8JRH6EYRHL2PqY9bW8XaGAqsSg6FRtLDZ7VbPXEP",
            "/ip4/127.0.0.2/tcp/4001/p2p/12D3KooWAx5o8JRH6EYRHL2PqY9bW8XaGAqsSg6FRtLDZ7VbPXEP",
            "/ip4/127.0.0.1/tcp/4001"]}}})").object();
        QStringList warnings;
        const auto options = RelayClient::Options::fromConfig(config, &warnings);
        QCOMPARE(options.mode, RelayClient::Options::Mode::On);
        // Addresses of one peer are gathered into one relay, so two entries give one relay with
        // two addresses. The entry without a peer ID is left out with a warning, and the rest of
        // the list still counts.
        QCOMPARE(options.staticRelays.size(), 1);
        QCOMPARE(options.staticRelays[0].addresses.size(), 2);
        QCOMPARE(warnings.size(), 1);
        // Enabled has three outcomes: true gives On, false gives Off, and a missing key gives
        // Auto, so an absent setting must not be read as false.
        config = QJsonObject{{u"Swarm"_s, QJsonObject{{u"RelayClient"_s, QJsonObject{{u"Enabled"_s, false}}}}}};
        QCOMPARE(RelayClient::Options::fromConfig(config).mode, RelayClient::Options::Mode::Off);
        QCOMPARE(RelayClient::Options::fromConfig({}).mode, RelayClient::Options::Mode::Auto);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRelayClient)
#include "tst_relay.moc"
