// The swarm in process, over real loopback sockets: requests and one-way messages between two
// swarms, flow control with large messages, dial checks, dial sharing, peering redials, and
// hostile peers (garbage, stream floods) cut off while others keep being served.

#include "hostiledns.h"
#include "squatters.h"

#include <following/dnsstub.h>

#include <keys/ed25519key.h>
#include <formats/multibase.h>
#include <p2p/swarm/addressbook.h>
#include <p2p/swarm/addressresolver.h>
#include <p2p/swarm/connection.h>
#include <p2p/transport/lengthprefix.h>
#include <formats/multiaddress.h>
#include <p2p/transport/multistream.h>
#include <p2p/transport/securechannel.h>
#include <p2p/transport/streamreader.h>
#include <p2p/swarm/swarm.h>
#include <p2p/transport/tcpsocket.h>
#include <p2p/transport/yamuxframe.h>
#include <p2p/transport/yamuxsession.h>
#include <p2p/transport/yamuxstream.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <malloc.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace IpfsNode;
using namespace IpfsNode::P2p;

namespace {

constexpr char Echo[] = "/vorlet/test/echo/1.0.0";

// The channel under a session whose peer has gone quiet: nothing comes until it is closed,
// and writes succeed until `failWrites` is set.
class QuietChannel final : public ByteStream
{
public:
    std::optional<QByteArray> readSome(Deadline deadline) override
    {
        std::unique_lock lock(m_lock);
        m_changed.wait_until(lock, deadline, [this] { return m_closed; });
        return std::nullopt;
    }
    bool write(QByteArrayView, Deadline) override { return !failWrites; }
    void close()
    {
        std::lock_guard lock(m_lock);
        m_closed = true;
        m_changed.notify_all();
    }

    std::atomic<bool> failWrites = false;

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_closed = false;
};

int freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

std::unique_ptr<Swarm> startSwarm(const IdentityKey &key, SwarmOptions options = {}, int port = 0)
{
    options.listenAddresses = {*Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/%1"_s.arg(port))};
    auto swarm = std::make_unique<Swarm>(key, options);
    if (!swarm->listen().isEmpty())
        return nullptr;
    swarm->start();
    return swarm;
}

PeerInfo infoOf(const Swarm &swarm)
{
    return {swarm.localPeerId(), swarm.listenAddresses()};
}

// Answers each message reversed.
void serveEcho(Swarm &swarm)
{
    swarm.setHandler(Echo, [](const QByteArray &, const QByteArray &message) -> std::optional<QByteArray> {
        QByteArray reply = message;
        std::reverse(reply.begin(), reply.end());
        return reply;
    });
}

Deadline soon()
{
    return deadlineIn(std::chrono::seconds(10));
}

// A peer that speaks the handshake by hand and then writes what a test wants.
struct RawPeer
{
    std::shared_ptr<TcpSocket> socket;
    std::unique_ptr<SecureChannel> channel;
    bool ended = false; // the other side closed or reset the connection

    bool connect(const Swarm &target, const Ed25519Key &identity)
    {
        const auto endpoint = Multiaddress::tcpEndpoint(target.listenAddresses().value(0));
        socket = endpoint ? TcpSocket::connect(*endpoint, soon()) : nullptr;
        if (!socket)
            return false;
        StreamReader plain(*socket);
        if (!Multistream::select(*socket, plain, "/noise", soon()))
            return false;
        channel = SecureChannel::establish(socket, plain.takeBuffered(), identity, true, target.localPeerId(), soon());
        if (!channel)
            return false;
        StreamReader secured(*channel);
        return Multistream::select(*channel, secured, "/yamux/1.0.0", soon());
    }

    // Opens stream `id` with a window of `window` bytes for the answers and sends one request for
    // `protocol` on it, the protocol's negotiation and all.
    bool request(std::uint32_t id, std::uint32_t window, const QByteArray &protocol, const QByteArray &message)
    {
        const QByteArray payload = Multistream::encode(Multistream::Header) + Multistream::encode(protocol)
                                   + LengthPrefix::encode(message);
        QByteArray frames = YamuxFrame{YamuxFrame::WindowUpdate, YamuxFrame::Syn, id, window - YamuxFrame::InitialWindow}.encode();
        frames += YamuxFrame{YamuxFrame::Data, 0, id, std::uint32_t(payload.size())}.encode();
        frames += payload;
        return channel->write(frames, soon());
    }

    bool open(std::uint32_t id)
    {
        return channel->write(YamuxFrame{YamuxFrame::WindowUpdate, YamuxFrame::Syn, id, 0}.encode(), soon());
    }

    // The frame headers the other side sends within `timeout` (payloads skipped); stops early
    // when the connection ends, and `ended` tells so.
    QList<YamuxFrame> frames(std::chrono::milliseconds timeout)
    {
        QList<YamuxFrame> out;
        const Deadline deadline = deadlineIn(timeout);
        for (;;) {
            const auto more = channel->readSome(deadline);
            if (!more) {
                // A read that gives up well before its deadline met the end of the connection
                // (a broken one keeps answering at once, so the next call sees it if not this).
                ended = ended || std::chrono::steady_clock::now() + std::chrono::milliseconds(50) < deadline;
                break;
            }
            m_unread += *more;
            while (m_unread.size() >= YamuxFrame::HeaderSize) {
                const auto frame = YamuxFrame::decode(m_unread);
                const qsizetype size = YamuxFrame::HeaderSize + (frame && frame->type == YamuxFrame::Data ? frame->length : 0);
                if (!frame || m_unread.size() < size)
                    break;
                out.append(*frame);
                m_unread.remove(0, size);
            }
        }
        return out;
    }

    // True once the other side has closed the connection.
    bool closedWithin(std::chrono::milliseconds timeout)
    {
        const Deadline deadline = deadlineIn(timeout);
        while (std::chrono::steady_clock::now() < deadline)
            if (!channel->readSome(deadline))
                return std::chrono::steady_clock::now() < deadline;
        return false;
    }

private:
    QByteArray m_unread;
};

// Where a hostile peer sends its garbage: on the bare socket before any handshake, on the
// socket past the Noise handshake, or inside the secured channel.
enum class Stage { Plain, Raw, Secured };

} // namespace

Q_DECLARE_METATYPE(Stage)

namespace {

// A TCP connection from `from` to the swarm that never says a word; -1 when it failed.
int silentConnection(const Swarm &swarm, const QHostAddress &from)
{
    const auto endpoint = Multiaddress::tcpEndpoint(swarm.listenAddresses().value(0));
    sockaddr_storage local{};
    sockaddr_storage remote{};
    const socklen_t localLength = toSocketAddress({from, 0}, local);
    const socklen_t remoteLength = toSocketAddress(*endpoint, remote);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&local), localLength) != 0
        || ::connect(fd, reinterpret_cast<sockaddr *>(&remote), remoteLength) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool connectedTo(const Swarm &swarm, const QByteArray &peerId)
{
    for (const auto &connection : swarm.connections())
        if (connection->peerId() == peerId)
            return true;
    return false;
}

} // namespace

class TestSwarm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Either side's identity may be an Ed25519 or an RSA key: each proves it in the handshake
    // and names it in identify.
    void requestsBetweenTwoSwarms_data()
    {
        QTest::addColumn<bool>("aRsa");
        QTest::addColumn<bool>("bRsa");
        QTest::newRow("ed25519") << false << false;
        QTest::newRow("rsa-dials-ed25519") << true << false;
        QTest::newRow("ed25519-dials-rsa") << false << true;
        QTest::newRow("rsa") << true << true;
    }
    void requestsBetweenTwoSwarms()
    {
        QFETCH(bool, aRsa);
        QFETCH(bool, bRsa);
        const auto identity = [](bool rsa) { return rsa ? *IdentityKey::generateRsa({}) : IdentityKey(Ed25519Key::generate()); };
        const IdentityKey aKey = identity(aRsa), bKey = identity(bRsa);
        const auto a = startSwarm(aKey);
        const auto b = startSwarm(bKey);
        QVERIFY(a && b);
        QCOMPARE(a->localPeerId(), aKey.peerIdBytes());
        serveEcho(*b);

        QCOMPARE(a->request(infoOf(*b), Echo, "hello", soon()), std::optional<QByteArray>("olleh"));
        QCOMPARE(a->request(infoOf(*b), Echo, "again", soon()), std::optional<QByteArray>("niaga"));

        // One connection, seen from both ends, identified and pinged.
        QCOMPARE(a->connections().size(), 1);
        const auto connection = a->connections().first();
        QCOMPARE(connection->peerId(), b->localPeerId());
        QCOMPARE(connection->direction(), Connection::Direction::Outbound);
        QTRY_VERIFY(connection->identified().has_value());
        QCOMPARE(connection->identified()->agentVersion, QByteArray("vorlet-ipfsnode/0.15.0"));
        QCOMPARE(connection->identified()->publicKey, bKey.publicProtobuf());
        QVERIFY(connection->identified()->protocols.contains(Echo));
        QTRY_VERIFY(connection->latency().count() > 0);
        // A protocol served later reaches the connected peer by identify push.
        b->setHandler("/vorlet/test/late/1.0.0", [](const QByteArray &, const QByteArray &) { return std::nullopt; });
        QTRY_VERIFY(connection->identified()->protocols.contains("/vorlet/test/late/1.0.0"));
        QTRY_COMPARE(b->connectedPeers().size(), 1);
        QCOMPARE(b->connectedPeers().first().id, a->localPeerId());
        // Once identified, a peer that dialled in is known by where it listens.
        QTRY_COMPARE(b->connectedPeers().first().addresses, a->listenAddresses());
        QVERIFY(a->traffic().totalOut > 0 && b->traffic().totalIn > 0);
        QVERIFY(a->protocolTraffic(Echo).totalOut > 0);

        // A protocol the peer does not serve fails at once, and the connection stays.
        QVERIFY(!a->request(infoOf(*b), "/vorlet/test/none/1.0.0", "x", soon()));
        QCOMPARE(a->request(infoOf(*b), Echo, "ok", soon()), std::optional<QByteArray>("ko"));
    }

    void largeMessages_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("answered");
        QTest::newRow("small") << 1000 << true;
        QTest::newRow("beyond one window") << 300 * 1024 << true;
        QTest::newRow("many windows") << 3 * 1024 * 1024 << true;
        QTest::newRow("above the message limit") << 5 * 1024 * 1024 << false;
    }

    void largeMessages()
    {
        QFETCH(int, size);
        QFETCH(bool, answered);
        const auto a = startSwarm(Ed25519Key::generate());
        const auto b = startSwarm(Ed25519Key::generate());
        QVERIFY(a && b);
        serveEcho(*b);
        QByteArray message(size, '\0');
        QRandomGenerator(7).generate(message.begin(), message.end());
        const auto reply = a->request(infoOf(*b), Echo, message, soon());
        QCOMPARE(reply.has_value(), answered);
        if (answered) {
            std::reverse(message.begin(), message.end());
            QVERIFY(*reply == message);
        }
        // Whatever happened to that stream, the connection still serves.
        QCOMPARE(a->request(infoOf(*b), Echo, "ab", soon()), std::optional<QByteArray>("ba"));
    }

    void sendDeliversOneWayMessages()
    {
        const auto a = startSwarm(Ed25519Key::generate());
        const auto b = startSwarm(Ed25519Key::generate());
        QVERIFY(a && b);
        std::mutex lock;
        QByteArrayList received;
        QByteArray sender;
        b->setHandler(Echo, [&](const QByteArray &peer, const QByteArray &message) -> std::optional<QByteArray> {
            std::lock_guard guard(lock);
            received.append(message);
            sender = peer;
            return std::nullopt;
        });
        QVERIFY(a->send(infoOf(*b), Echo, "one", soon()));
        QVERIFY(a->send(infoOf(*b), Echo, "two", soon()));
        QTRY_COMPARE([&] { std::lock_guard guard(lock); return received.size(); }(), 2);
        std::lock_guard guard(lock);
        QVERIFY(received.contains("one") && received.contains("two"));
        QCOMPARE(sender, a->localPeerId());
    }

    void dialChecksThePeerId()
    {
        const auto a = startSwarm(Ed25519Key::generate());
        const auto b = startSwarm(Ed25519Key::generate());
        QVERIFY(a && b);
        const PeerInfo impostor{Ed25519Key::generate().peerIdBytes(), b->listenAddresses()};
        QString error;
        QVERIFY(!a->connect(impostor, soon(), &error));
        QVERIFY2(error.contains(u"security"_s), qPrintable(error));
        QVERIFY(a->connections().isEmpty());
        // Addresses that no network routes are never dialled.
        const PeerInfo unroutable{b->localPeerId(), {*Multiaddress::fromText(u"/ip4/192.0.2.1/tcp/4001"_s)}};
        QVERIFY(!a->connect(unroutable, soon(), &error));
        QCOMPARE(error, u"no dialable address"_s);
    }

    // Names in peer addresses: "/dnsaddr" through TXT records of our own DNS server, "/dns4"
    // through the system resolver ("localhost"), ".invalid" never asked.
    void namedAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("reached");
        QTest::newRow("dnsaddr") << u"/dnsaddr/peers.test"_s << true;
        QTest::newRow("dnsaddr of another peer") << u"/dnsaddr/others.test"_s << false;
        QTest::newRow("dns4") << u"/dns4/localhost/tcp/PORT"_s << true;
        QTest::newRow("invalid name") << u"/dnsaddr/peering-1.vorlet.invalid"_s << false;
    }

    void namedAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, reached);
        DnsStub dns;
        qputenv("VORLET_DNS_RESOLVER", "127.0.0.1:" + QByteArray::number(dns.port()));
        const auto a = startSwarm(Ed25519Key::generate());
        const auto b = startSwarm(Ed25519Key::generate());
        QVERIFY(a && b);
        const QString listen = *Multiaddress::toText(b->listenAddresses().first());
        const QString port = listen.section(u'/', 4, 4);
        const QString bId = QString::fromLatin1(base58Encode(b->localPeerId()));
        dns.setTxt("_dnsaddr.peers.test", QString(u"dnsaddr="_s + listen + u"/p2p/"_s + bId).toUtf8());
        dns.setTxt("_dnsaddr.others.test", QString(u"dnsaddr="_s + listen + u"/p2p/"_s
                                                    + QString::fromLatin1(Ed25519Key::generate().peerIdBase58())).toUtf8());
        const PeerInfo peer{b->localPeerId(), {*Multiaddress::fromText(QString(address).replace(u"PORT"_s, port))}};
        // The DNS server answers on this thread's event loop: the dial runs on another.
        std::atomic<int> outcome = -1;
        std::thread dial([&] { outcome = a->connect(peer, soon()) ? 1 : 0; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome >= 0, 15000);
        dial.join();
        qunsetenv("VORLET_DNS_RESOLVER");
        QCOMPARE(outcome == 1, reached);
    }

    // Names whose records loop or fan out into ever new names, or a peer with many names: a
    // dial sends a few DNS queries and gives up in seconds, and the same names dialled again
    // are answered from what was learnt.
    void hostileNamesCostFewQueries_data()
    {
        QTest::addColumn<QString>("address"); // N stands for the number of the name
        QTest::addColumn<int>("names");       // how many such addresses the peer has
        QTest::addColumn<bool>("reached");
        QTest::addColumn<int>("again"); // the queries the second dial may send
        QTest::newRow("loop") << u"/dnsaddr/loop.test"_s << 1 << false << 0;
        QTest::newRow("fan-out") << u"/dnsaddr/fan.test"_s << 1 << false << AddressResolver::MaxQueries;
        QTest::newRow("many-names") << u"/dnsaddr/nN.fan.test"_s << 32 << false << AddressResolver::MaxQueries;
        QTest::newRow("real-address-after-names") << u"/dnsaddr/nN.fan.test"_s << 32 << true << AddressResolver::MaxQueries;
    }

    void hostileNamesCostFewQueries()
    {
        QFETCH(QString, address);
        QFETCH(int, names);
        QFETCH(bool, reached);
        QFETCH(int, again);
        AddressResolver::clearCache();
        HostileDns dns([](const QByteArray &name) {
            // 120 records for any name: itself again ("loop"), or 120 new names below it.
            QByteArrayList records;
            const QByteArray bare = name.mid(name.indexOf('.') + 1);
            for (int i = 0; i < 120; ++i)
                records.append(bare.startsWith("loop.") ? QByteArray("dnsaddr=/dnsaddr/" + bare)
                                                        : QByteArray("dnsaddr=/dnsaddr/" + QByteArray::number(i) + '.' + bare));
            return records;
        });
        QVERIFY(dns.isValid());
        qputenv("VORLET_DNS_RESOLVER", dns.address());
        const std::shared_ptr<Swarm> a(startSwarm(Ed25519Key::generate()));
        const std::shared_ptr<Swarm> b(startSwarm(Ed25519Key::generate()));
        QVERIFY(a && b);
        PeerInfo peer{b->localPeerId(), {}};
        for (int i = 0; i < names; ++i)
            peer.addresses.append(*Multiaddress::fromText(QString(address).replace(u"N"_s, QString::number(i))));
        if (reached)
            peer.addresses.append(b->listenAddresses());
        for (int round = 0; round < 2; ++round) {
            const int before = dns.queries();
            QElapsedTimer elapsed;
            elapsed.start();
            auto outcome = std::make_shared<std::atomic<int>>(-1);
            std::thread dial([a, peer, outcome] { *outcome = a->connect(peer, soon()) ? 1 : 0; });
            const bool ended = QTest::qWaitFor([&] { return *outcome >= 0; }, 30000);
            if (!ended)
                dial.detach(); // it holds what it uses; the test fails below
            else
                dial.join();
            const int queries = dns.queries() - before;
            QVERIFY2(ended, qPrintable(u"the dial still runs after 30 s and %1 queries"_s.arg(queries)));
            QVERIFY2(queries <= (round == 0 ? AddressResolver::MaxQueries : again), qPrintable(u"%1 queries"_s.arg(queries)));
            QVERIFY2(elapsed.elapsed() < 10000, qPrintable(u"%1 ms"_s.arg(elapsed.elapsed())));
            QCOMPARE(*outcome == 1, reached);
            if (reached)
                QTRY_VERIFY(a->disconnect(b->localPeerId()) == 0 && a->connections().isEmpty());
        }
        qunsetenv("VORLET_DNS_RESOLVER");
    }

    // 40 peers, each at a name of its own whose records fan out, dialled at once (as a lookup
    // dials the closer peers a hostile peer names): all of them together send no more queries
    // than the resolver's burst and rate allow.
    void manyPeersAtHostileNames()
    {
        AddressResolver::clearCache();
        HostileDns dns([](const QByteArray &name) {
            QByteArrayList records;
            for (int i = 0; i < 120; ++i)
                records.append("dnsaddr=/dnsaddr/" + QByteArray::number(i) + '.' + name.mid(name.indexOf('.') + 1));
            return records;
        });
        QVERIFY(dns.isValid());
        qputenv("VORLET_DNS_RESOLVER", dns.address());
        const std::shared_ptr<Swarm> a(startSwarm(Ed25519Key::generate()));
        QVERIFY(a);
        QElapsedTimer elapsed;
        elapsed.start();
        auto ended = std::make_shared<std::atomic<int>>(0);
        std::vector<std::thread> dials;
        for (int i = 0; i < 40; ++i) {
            const PeerInfo peer{Ed25519Key::generate().peerIdBytes(),
                                {*Multiaddress::fromText(u"/dnsaddr/peer%1.evil.test"_s.arg(i))}};
            dials.emplace_back([a, peer, ended] {
                a->connect(peer, soon());
                ++*ended;
            });
        }
        const bool done = QTest::qWaitFor([&] { return *ended == 40; }, 30000);
        for (std::thread &dial : dials)
            done ? dial.join() : dial.detach();
        const double seconds = double(elapsed.elapsed()) / 1000;
        qunsetenv("VORLET_DNS_RESOLVER");
        QVERIFY2(done, qPrintable(u"the dials still run after %1 queries"_s.arg(dns.queries())));
        QVERIFY2(dns.queries() <= AddressResolver::QueryBurst + AddressResolver::QueriesPerSecond * (seconds + 1),
                 qPrintable(u"%1 queries in %2 s"_s.arg(dns.queries()).arg(seconds)));
    }

    void concurrentDialsShareOneConnection()
    {
        const auto a = startSwarm(Ed25519Key::generate());
        const auto b = startSwarm(Ed25519Key::generate());
        QVERIFY(a && b);
        std::vector<std::thread> threads;
        std::vector<std::shared_ptr<Connection>> results(8);
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] { results[size_t(i)] = a->connect(infoOf(*b), soon()); });
        for (auto &thread : threads)
            thread.join();
        for (const auto &connection : results)
            QCOMPARE(connection.get(), results.front().get());
        QVERIFY(results.front());
        QCOMPARE(a->connections().size(), 1);
    }

    void peeringRedialsWithBackoff()
    {
        const Ed25519Key bKey = Ed25519Key::generate();
        const int port = freePort();
        SwarmOptions options;
        options.peeringPeers = {{bKey.peerIdBytes(), {*Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/%1"_s.arg(port))}}};
        options.peeringInitialBackoff = std::chrono::milliseconds(100);
        options.peeringMaxBackoff = std::chrono::milliseconds(400);
        const auto a = startSwarm(Ed25519Key::generate(), options);
        QVERIFY(a);
        QTest::qWait(1500); // a few failed dials while the peer is away
        QVERIFY(a->connections().isEmpty());

        auto b = startSwarm(bKey, {}, port);
        QVERIFY(b);
        QTRY_VERIFY_WITH_TIMEOUT(connectedTo(*a, bKey.peerIdBytes()), 5000);

        // The peer goes away and comes back on its address: the connection is made again.
        b.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!connectedTo(*a, bKey.peerIdBytes()), 5000);
        b = startSwarm(bKey, {}, port);
        QVERIFY(b);
        QTRY_VERIFY_WITH_TIMEOUT(connectedTo(*a, bKey.peerIdBytes()), 5000);
    }

    void optionsFromConfig()
    {
        const QByteArray peer = Ed25519Key::generate().peerIdBase58();
        const QJsonObject config = QJsonDocument::fromJson(
            QByteArray(R"({"Addresses": {"Swarm": ["/ip4/0.0.0.0/tcp/4001", "/ip6/::/tcp/4001",
                          "/ip4/0.0.0.0/udp/4001/quic", "/dns4/example.invalid/tcp/1", "nonsense"]},
                          "Peering": {"Peers": [{"ID": "PEER", "Addrs": ["/ip4/127.0.0.1/tcp/4002", "/dnsaddr/x.invalid"]},
                                                {"ID": "not a peer", "Addrs": []}]},
                          "Swarm": {"ConnMgr": {"HighWater": 240, "LowWater": 120, "GracePeriod": "1m30s"}}})")
                .replace("PEER", peer)).object();
        QStringList warnings;
        const SwarmOptions options = SwarmOptions::fromConfig(config, &warnings);
        QCOMPARE(options.listenAddresses.size(), 2);
        QCOMPARE(Multiaddress::toText(options.listenAddresses[1]), std::optional<QString>(u"/ip6/::/tcp/4001"_s));
        QCOMPARE(warnings.size(), 3); // the DNS listen address, the malformed one, the bad peer id; QUIC is skipped quietly
        QCOMPARE(options.peeringPeers.size(), 1);
        QCOMPARE(options.peeringPeers[0].id, *PeerId::parse(peer));
        QCOMPARE(options.peeringPeers[0].addresses.size(), 2);
        QCOMPARE(options.highWater, 240);
        QCOMPARE(options.lowWater, 120);
        QCOMPARE(options.gracePeriod, std::chrono::milliseconds(90000));
    }

    // "Swarm.ResourceMgr.MaxMemory" sets the whole budget; every scope keeps its share of it.
    void resourceLimitsFromConfig_data()
    {
        QTest::addColumn<QJsonValue>("maxMemory");
        QTest::addColumn<qsizetype>("swarm");
        QTest::addColumn<bool>("warned");
        QTest::newRow("binary units") << QJsonValue(u"128MiB"_s) << qsizetype(128) * 1024 * 1024 << false;
        QTest::newRow("decimal units, spaced") << QJsonValue(u"2 GB"_s) << qsizetype(2'000'000'000) << false;
        QTest::newRow("bytes") << QJsonValue(300'000'000) << qsizetype(300'000'000) << false;
        QTest::newRow("below the least") << QJsonValue(u"1KiB"_s) << qsizetype(4) * 1024 * 1024 << false;
        QTest::newRow("not a size") << QJsonValue(u"plenty"_s) << ResourceLimits::SwarmMemory << true;
        QTest::newRow("absent") << QJsonValue() << ResourceLimits::SwarmMemory << false;
    }

    void resourceLimitsFromConfig()
    {
        QFETCH(QJsonValue, maxMemory);
        QFETCH(qsizetype, swarm);
        QFETCH(bool, warned);
        QJsonObject manager;
        if (!maxMemory.isUndefined() && !maxMemory.isNull())
            manager.insert(u"MaxMemory"_s, maxMemory);
        QStringList warnings;
        const SwarmOptions options = SwarmOptions::fromConfig({{u"Swarm"_s, QJsonObject{{u"ResourceMgr"_s, manager}}}}, &warnings);
        QCOMPARE(options.resources.swarm, swarm);
        QCOMPARE(!warnings.isEmpty(), warned);
        const double share = double(swarm) / double(ResourceLimits::SwarmMemory);
        QCOMPARE(options.resources.peer, std::max<qsizetype>(1 << 20, qsizetype(double(ResourceLimits::PeerMemory) * share)));
        QCOMPARE(options.resources.protocol, std::max<qsizetype>(1 << 20, qsizetype(double(ResourceLimits::ProtocolMemory) * share)));
        QVERIFY(options.resources.connection <= options.resources.peer);
    }

    // Circuit addresses from a peer's identify: kept when they name a real relay at an address
    // we can dial, and no one else as the target.
    void circuitAddressesFromIdentify_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("kept");
        const QString relay = QString::fromLatin1(Ed25519Key::generate().peerIdBase58());
        const QString peer = u"PEER"_s, self = u"SELF"_s;
        const QString through = u"/ip4/127.0.0.1/tcp/4001/p2p/"_s;
        QTest::newRow("through a relay") << through + relay + u"/p2p-circuit"_s << through + relay + u"/p2p-circuit"_s;
        QTest::newRow("naming the peer") << through + relay + u"/p2p-circuit/p2p/"_s + peer
                                         << through + relay + u"/p2p-circuit"_s;
        QTest::newRow("naming another target") << through + relay + u"/p2p-circuit/p2p/"_s + self << QString();
        QTest::newRow("the peer as its own relay") << through + peer + u"/p2p-circuit"_s << QString();
        QTest::newRow("us as the relay") << through + self + u"/p2p-circuit"_s << QString();
        QTest::newRow("a relay id that is no key")
            << through + QString::fromLatin1(base58Encode(QByteArray::fromHex("0004deadbeef"))) + u"/p2p-circuit"_s
            << QString();
        QTest::newRow("a hashed relay id") << through + u"QmYyQSo1c1Ym7orWxLYvCrM2EmxFTANf8wXmmE7DWjhx5N/p2p-circuit"_s
                                           << through + u"QmYyQSo1c1Ym7orWxLYvCrM2EmxFTANf8wXmmE7DWjhx5N/p2p-circuit"_s;
        QTest::newRow("a relay at no routable address")
            << u"/ip4/192.0.2.7/tcp/4001/p2p/"_s + relay + u"/p2p-circuit"_s << QString();
        QTest::newRow("a relay without a port") << u"/ip4/127.0.0.1/tcp/0/p2p/"_s + relay + u"/p2p-circuit"_s
                                                << QString();
        QTest::newRow("a relay by name") << u"/dns4/relay.example/tcp/4001/p2p/"_s + relay + u"/p2p-circuit"_s
                                         << QString();
        QTest::newRow("a circuit through a circuit")
            << through + relay + u"/p2p-circuit/p2p/"_s + relay + u"/p2p-circuit"_s << QString();
    }
    void circuitAddressesFromIdentify()
    {
        QFETCH(QString, address);
        QFETCH(QString, kept);
        const Ed25519Key peerKey = Ed25519Key::generate(), selfKey = Ed25519Key::generate();
        const auto named = [&](QString text) {
            return text.replace(u"PEER"_s, QString::fromLatin1(peerKey.peerIdBase58()))
                .replace(u"SELF"_s, QString::fromLatin1(selfKey.peerIdBase58()));
        };
        const auto binary = Multiaddress::fromText(named(address));
        QVERIFY(binary);
        const QByteArray direct = *Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/4002"_s);
        AddressBook book(selfKey.peerIdBytes());
        book.identified(peerKey.peerIdBytes(), {*binary, direct});
        QList<QByteArray> expected{direct};
        if (!kept.isEmpty())
            expected.append(*Multiaddress::fromText(named(kept)));
        QCOMPARE(book.addresses(peerKey.peerIdBytes()), expected);
    }

    // So many circuit addresses a peer, direct ones first; the next identify says which hold,
    // and they go a while after the peer left.
    void circuitAddressesAreBounded()
    {
        const QByteArray peer = Ed25519Key::generate().peerIdBytes();
        AddressBook book(Ed25519Key::generate().peerIdBytes());
        QList<QByteArray> circuits;
        for (int i = 0; i < AddressBook::MaxCircuitsPerPeer + 3; ++i)
            circuits.append(Multiaddress::circuitThrough(Multiaddress::withPeerId(
                *Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/%1"_s.arg(5000 + i)), Ed25519Key::generate().peerIdBytes())));
        const QByteArray direct = *Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/4002"_s);
        book.identified(peer, circuits + QList<QByteArray>{direct});
        QCOMPARE(book.addresses(peer), QList<QByteArray>{direct} + circuits.mid(0, AddressBook::MaxCircuitsPerPeer));

        book.identified(peer, {circuits.last()});
        QCOMPARE(book.addresses(peer), (QList<QByteArray>{direct, circuits.last()}));
        const auto left = AddressBook::Clock::now();
        book.disconnected(peer, left);
        QCOMPARE(book.addresses(peer, left + AddressBook::CircuitLifetime - std::chrono::seconds(1)),
                 (QList<QByteArray>{direct, circuits.last()}));
        QCOMPARE(book.addresses(peer, left + AddressBook::CircuitLifetime), QList<QByteArray>{direct});
        // Back again: its identify holds them anew.
        book.identified(peer, {circuits.last()});
        QCOMPARE(book.addresses(peer, left + 2 * AddressBook::CircuitLifetime), (QList<QByteArray>{direct, circuits.last()}));
    }

    // What the swarm announces: where it listens, or the config's "Announce" instead; then
    // "AppendAnnounce"; never what "NoAnnounce" names or covers.
    void announcedAddressesFollowTheConfig_data()
    {
        QTest::addColumn<QByteArray>("addresses");
        QTest::addColumn<QStringList>("announced");
        QTest::addColumn<int>("warnings");
        QTest::newRow("nothing set") << QByteArray("{}") << QStringList{u"LISTEN"_s} << 0;
        QTest::newRow("announce replaces")
            << QByteArray(R"({"Announce": ["/ip4/1.2.3.4/tcp/4001", "/dns4/node.example/tcp/4001"]})")
            << QStringList{u"/ip4/1.2.3.4/tcp/4001"_s, u"/dns4/node.example/tcp/4001"_s} << 0;
        QTest::newRow("append") << QByteArray(R"({"AppendAnnounce": ["/ip4/1.2.3.4/tcp/4001", "nonsense"]})")
                                << QStringList{u"LISTEN"_s, u"/ip4/1.2.3.4/tcp/4001"_s} << 1;
        QTest::newRow("no announce, by address")
            << QByteArray(R"({"AppendAnnounce": ["/ip4/1.2.3.4/tcp/4001", "/ip4/1.2.3.5/tcp/4001"],
                             "NoAnnounce": ["LISTEN", "/ip4/1.2.3.5/tcp/4001"]})")
            << QStringList{u"/ip4/1.2.3.4/tcp/4001"_s} << 0;
        QTest::newRow("no announce, by range")
            << QByteArray(R"({"Announce": ["/ip4/10.1.2.3/tcp/4001", "/ip4/1.2.3.4/tcp/4001", "/ip6/fd00::1/tcp/4001"],
                             "NoAnnounce": ["/ip4/10.0.0.0/ipcidr/8", "/ip6/fc00::/ipcidr/7", "/ip4/1.2.3.4/ipcidr/99"]})")
            << QStringList{u"/ip4/1.2.3.4/tcp/4001"_s} << 1;
    }
    void announcedAddressesFollowTheConfig()
    {
        QFETCH(QByteArray, addresses);
        QFETCH(QStringList, announced);
        QFETCH(int, warnings);
        const int port = freePort();
        const QString listen = u"/ip4/127.0.0.1/tcp/%1"_s.arg(port);
        addresses.replace("LISTEN", listen.toLatin1());
        QJsonObject section = QJsonDocument::fromJson(addresses).object();
        section[u"Swarm"_s] = QJsonArray{listen};
        QStringList said;
        const SwarmOptions options = SwarmOptions::fromConfig({{u"Addresses"_s, section}}, &said);
        QCOMPARE(said.size(), warnings);
        Swarm swarm(Ed25519Key::generate(), options);
        QVERIFY(swarm.listen().isEmpty());
        QStringList texts;
        for (const QByteArray &address : swarm.announcedAddresses())
            texts.append(*Multiaddress::toText(address));
        QCOMPARE(texts, announced.replaceInStrings(u"LISTEN"_s, listen));
    }

    void connectionManagerTrimsToTheLowWater()
    {
        const auto kept = startSwarm(Ed25519Key::generate());
        QVERIFY(kept);
        SwarmOptions options;
        options.highWater = 2;
        options.lowWater = 1;
        options.gracePeriod = std::chrono::milliseconds(0);
        options.peeringPeers = {infoOf(*kept)};
        const auto server = startSwarm(Ed25519Key::generate(), options);
        QVERIFY(server);
        QTRY_VERIFY(connectedTo(*server, kept->localPeerId()));
        std::vector<std::unique_ptr<Swarm>> others;
        for (int i = 0; i < 3; ++i) {
            others.push_back(startSwarm(Ed25519Key::generate()));
            QVERIFY(others.back()->connect(infoOf(*server), soon()));
        }
        // Above the high water: all but the peering peer go, down to the low water.
        QTRY_COMPARE(server->connections().size(), 1);
        QVERIFY(connectedTo(*server, kept->localPeerId()));
    }

    // Peers that ask for much and never read leave the server's workers blocked in writing their
    // answers; cutting such a peer off, from either side and at any moment, ends those writes
    // without harm, and the server goes on serving.
    void peersCutOffWhileAnswersAreInFlight()
    {
        const auto server = startSwarm(Ed25519Key::generate());
        const auto good = startSwarm(Ed25519Key::generate());
        QVERIFY(server && good);
        serveEcho(*server);
        const QByteArray message(200 * 1024, 'q');
        for (int round = 0; round < 12; ++round) {
            const Ed25519Key key = Ed25519Key::generate();
            auto hostile = std::make_unique<RawPeer>();
            QVERIFY(hostile->connect(*server, key));
            // The server stops reading while its answers wait: the requests go on their own.
            std::thread asking([&] {
                for (std::uint32_t id = 1; id < 2 * 64; id += 2)
                    if (!hostile->request(id, 64 * 1024 * 1024, Echo, message))
                        return;
            });
            // Until the answers stop moving: the socket buffers are full and the writers wait.
            std::uint64_t sent = 0;
            for (int still = 0; still < 5;) {
                QTest::qWait(20);
                const std::uint64_t now = server->traffic().totalOut;
                still = now == sent ? still + 1 : 0;
                sent = now;
            }
            if (round % 2 == 0) {
                hostile->socket->shutdown();
                asking.join();
                hostile.reset(); // closed with answers unread: the server's writes fail at once
            } else {
                server->disconnect(key.peerIdBytes());
                asking.join();
            }
            QTRY_VERIFY(!connectedTo(*server, key.peerIdBytes()));
        }
        QCOMPARE(good->request(infoOf(*server), Echo, "56", soon()), std::optional<QByteArray>("65"));
    }

    // Many streams at once, each inside its window: all answered over the one connection, and
    // what they held is given back.
    void manyStreamsWithinTheirWindows_data()
    {
        QTest::addColumn<int>("streams");
        QTest::addColumn<int>("size");
        QTest::newRow("70 streams of 250 KiB") << 70 << 250 * 1024;
        QTest::newRow("120 streams of 200 KiB") << 120 << 200 * 1024;
    }

    void manyStreamsWithinTheirWindows()
    {
        QFETCH(int, streams);
        QFETCH(int, size);
        // All of one protocol: the peer's share of the protocol's streams takes them all.
        SwarmOptions options;
        options.resources.protocolStreams = streams;
        const auto a = startSwarm(Ed25519Key::generate());
        const auto b = startSwarm(Ed25519Key::generate(), options);
        QVERIFY(a && b);
        serveEcho(*b);
        const auto connection = a->connect(infoOf(*b), soon());
        QVERIFY(connection);
        QTRY_VERIFY(connection->identified().has_value());
        QTRY_COMPARE(b->connections().size(), 1);
        const qsizetype idle = b->memoryUsed();
        const QByteArray message(size, 'm');
        std::atomic<int> answered = 0;
        std::vector<std::thread> threads;
        for (int i = 0; i < streams; ++i)
            threads.emplace_back([&] {
                const auto reply = a->request(infoOf(*b), Echo, message, deadlineIn(std::chrono::seconds(30)));
                if (reply && *reply == message)
                    ++answered;
            });
        for (auto &thread : threads)
            thread.join();
        QCOMPARE(answered.load(), streams);
        QCOMPARE(a->connections().size(), 1);
        QCOMPARE(a->connections().first(), connection);
        QTRY_COMPARE(b->memoryUsed(), idle);
    }

    // Each protocol has its own share of a peer's inbound streams: a peer holding its share of
    // one is refused more of it, while its streams of another protocol, and other peers'
    // streams of the same one, go on; a stream that ends gives its place back.
    void eachProtocolHasItsShareOfStreams()
    {
        constexpr char Other[] = "/vorlet/test/other/1.0.0";
        SwarmOptions options;
        options.resources.protocolStreams = 8;
        const auto server = startSwarm(Ed25519Key::generate(), options);
        const auto busy = startSwarm(Ed25519Key::generate());
        const auto other = startSwarm(Ed25519Key::generate());
        QVERIFY(server && busy && other);
        serveEcho(*server);
        server->setHandler(Other, [](const QByteArray &, const QByteArray &) -> std::optional<QByteArray> { return "o"_ba; });
        const auto connection = busy->connect(infoOf(*server), soon());
        QVERIFY(connection);
        const auto open = [&] {
            auto stream = connection->session().openStream(soon());
            StreamReader reader(*stream);
            return Multistream::select(*stream, reader, Echo, soon()) ? stream : nullptr;
        };
        std::vector<std::shared_ptr<YamuxStream>> held;
        for (int i = 0; i < 8; ++i) {
            held.push_back(open());
            QVERIFY(held.back());
        }
        QVERIFY(!open());
        QCOMPARE(busy->request(infoOf(*server), Other, "x", soon()), std::optional<QByteArray>("o"));
        QCOMPARE(other->request(infoOf(*server), Echo, "12", soon()), std::optional<QByteArray>("21"));
        QVERIFY(connectedTo(*server, busy->localPeerId()));
        held.back()->reset();
        held.pop_back();
        // Taken again once the server has seen the reset: each try fails fast until then.
        std::optional<QByteArray> answer;
        for (QDeadlineTimer deadline(5000); !answer && !deadline.hasExpired(); QTest::qWait(50))
            answer = busy->request(infoOf(*server), Echo, "34", deadlineIn(std::chrono::seconds(2)));
        QCOMPARE(answer, std::optional<QByteArray>("43"));
    }

    // A peer opens more streams at once than were ever negotiating together before and agrees
    // on no protocol on them: each is taken, then reset once the negotiation time is up; a
    // stream that agreed on its protocol stays, and so does the connection.
    void streamsThatNeverNegotiateAreReset()
    {
        SwarmOptions options;
        options.limits.negotiationTimeout = std::chrono::milliseconds(1000);
        const auto server = startSwarm(Ed25519Key::generate(), options);
        QVERIFY(server);
        serveEcho(*server);
        RawPeer peer;
        const Ed25519Key key = Ed25519Key::generate();
        QVERIFY(peer.connect(*server, key));
        constexpr int Silent = 40;
        QElapsedTimer opened;
        opened.start();
        for (std::uint32_t id = 1; id < 2 * Silent; id += 2)
            QVERIFY(peer.open(id));
        const std::uint32_t agreed = 2 * Silent + 1;
        QVERIFY(peer.request(agreed, YamuxFrame::InitialWindow, Echo, "ab"));
        QSet<std::uint32_t> reset;
        qint64 firstReset = -1;
        for (QDeadlineTimer deadline(10000); reset.size() < Silent && !deadline.hasExpired();)
            for (const YamuxFrame &frame : peer.frames(std::chrono::milliseconds(100)))
                if (frame.has(YamuxFrame::Rst)) {
                    reset.insert(frame.streamId);
                    if (firstReset < 0)
                        firstReset = opened.elapsed();
                }
        for (const YamuxFrame &frame : peer.frames(std::chrono::milliseconds(1500)))
            if (frame.has(YamuxFrame::Rst))
                reset.insert(frame.streamId);
        QCOMPARE(reset.size(), Silent);
        QVERIFY(!reset.contains(agreed));
        QVERIFY2(firstReset >= 1000, qPrintable(QString::number(firstReset)));
        QVERIFY(connectedTo(*server, key.peerIdBytes()));
    }

    // Refused streams are counted as a rate: a peer refused now and then stays, a flood of
    // them is cut off.
    void refusedStreamsAreARate_data()
    {
        QTest::addColumn<int>("batches");
        QTest::addColumn<int>("perBatch");
        QTest::addColumn<int>("refusalsPerSecond");
        QTest::addColumn<bool>("cutOff");
        // Batches a quarter of a second apart stay below the rate however fast they go out; a
        // burst outruns a slow rate even on a machine that takes seconds to send it.
        QTest::newRow("paced") << 8 << 10 << 50 << false;
        QTest::newRow("a burst") << 1 << 80 << 2 << true;
    }

    void refusedStreamsAreARate()
    {
        QFETCH(int, batches);
        QFETCH(int, perBatch);
        QFETCH(int, refusalsPerSecond);
        QFETCH(bool, cutOff);
        SwarmOptions options;
        options.limits.maxInboundStreams = 4;
        options.limits.maxRefusedStreams = 20;
        options.limits.refusalsPerSecond = refusalsPerSecond;
        const auto server = startSwarm(Ed25519Key::generate(), options);
        QVERIFY(server);
        RawPeer peer;
        const Ed25519Key key = Ed25519Key::generate();
        QVERIFY(peer.connect(*server, key));
        std::uint32_t id = 1;
        int refused = 0;
        bool closed = false;
        for (int batch = 0; batch < batches && !closed; ++batch) {
            for (int i = 0; i < (batch == 0 ? 4 : 0) + perBatch; ++i, id += 2)
                closed = closed || !peer.open(id);
            for (const YamuxFrame &frame : peer.frames(std::chrono::milliseconds(250))) {
                refused += frame.has(YamuxFrame::Rst) ? 1 : 0;
                closed = closed || frame.type == YamuxFrame::GoAway;
            }
            closed = closed || peer.ended;
        }
        // A peer past the rate is told so however long a busy machine takes to send it. The
        // server closes right after its GoAway with our unread opens in its buffer, so its
        // kernel may reset the connection and the GoAway be lost on our side: a connection
        // the server ended counts as the cut-off too.
        for (QDeadlineTimer deadline(30'000); cutOff && !closed && !deadline.hasExpired();) {
            for (const YamuxFrame &frame : peer.frames(std::chrono::milliseconds(250)))
                closed = closed || frame.type == YamuxFrame::GoAway;
            closed = closed || peer.ended;
        }
        QCOMPARE(closed, cutOff);
        if (!cutOff) {
            QCOMPARE(refused, batches * perBatch);
            QVERIFY(connectedTo(*server, key.peerIdBytes()));
        }
    }

    // Streams that each carried a 4 MiB request and stay open once answered keep nothing of it:
    // what the swarm holds is counted as allocated and given back, so 40 such streams hold
    // neither 160 MiB nor more than the connection's budget.
    void answeredStreamsKeepNoRequestMemory()
    {
        const auto a = startSwarm(Ed25519Key::generate());
        const auto b = startSwarm(Ed25519Key::generate());
        QVERIFY(a && b);
        b->setHandler(Echo, [](const QByteArray &, const QByteArray &) -> std::optional<QByteArray> { return "ok"_ba; });
        const auto connection = a->connect(infoOf(*b), soon());
        QVERIFY(connection);
        QTRY_COMPARE(b->connections().size(), 1);
        const QByteArray request = LengthPrefix::encode(QByteArray(4 * 1024 * 1024 - 64, 'r'));
        const auto allocated = [] {
            const struct mallinfo2 info = ::mallinfo2();
            return qint64(info.uordblks + info.hblkhd);
        };
        const qint64 before = allocated();
        std::vector<std::shared_ptr<YamuxStream>> open;
        std::vector<std::unique_ptr<StreamReader>> readers;
        for (int i = 0; i < 40; ++i) {
            auto stream = connection->session().openStream(soon());
            QVERIFY(stream);
            readers.push_back(std::make_unique<StreamReader>(*stream));
            QVERIFY(Multistream::select(*stream, *readers.back(), Echo, soon()));
            QVERIFY(stream->write(request, soon()));
            const auto reply = readers.back()->readExactly(3, soon());
            QCOMPARE(reply, std::optional<QByteArray>("\x02ok"_ba));
            open.push_back(stream); // never closed
        }
        const qint64 grown = allocated() - before;
        QVERIFY2(grown < 32 * 1024 * 1024, qPrintable(u"%1 MiB still allocated"_s.arg(grown >> 20)));
        QVERIFY2(b->memoryUsed() < ResourceLimits::ConnectionMemory,
                 qPrintable(u"%1 MiB counted"_s.arg(b->memoryUsed() >> 20)));
        QCOMPARE(b->connections().size(), 1);
    }

    // A new stream costs its state, not a whole window, and its data is charged as it comes:
    // a peer whose budget holds a few windows opens many streams; replies past the budget reset
    // their own streams while the connection, the streams that fit and other peers go on; what
    // the streams held is given back when they end.
    void streamsGetWindowsWithinTheBudget_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::newRow("peer") << u"peer"_s;
        QTest::newRow("connection") << u"connection"_s;
        QTest::newRow("swarm") << u"swarm"_s;
    }

    void streamsGetWindowsWithinTheBudget()
    {
        QFETCH(QString, scope);
        constexpr qsizetype Budget = 1536 * 1024; // two connections' own cost, and a few replies
        constexpr qsizetype Reply = 200 * 1024;
        constexpr int Streams = 16;
        SwarmOptions options;
        (scope == u"peer"_s ? options.resources.peer : scope == u"connection"_s ? options.resources.connection
                                                                                : options.resources.swarm) = Budget;
        const auto a = startSwarm(Ed25519Key::generate(), options);
        const auto b = startSwarm(Ed25519Key::generate());
        const auto other = startSwarm(Ed25519Key::generate());
        QVERIFY(a && b && other);
        serveEcho(*b);
        serveEcho(*a);
        const auto connection = a->connect(infoOf(*b), soon());
        QVERIFY(connection);
        QTRY_VERIFY(connection->identified().has_value());
        QCOMPARE(other->request(infoOf(*a), Echo, "90", soon()), std::optional<QByteArray>("09"));
        QTRY_COMPARE(a->connections().size(), 2);
        const qsizetype idle = a->memoryUsed();

        std::vector<std::shared_ptr<YamuxStream>> streams;
        for (int i = 0; i < Streams; ++i) {
            auto stream = connection->session().openStream(soon());
            QVERIFY2(stream, qPrintable(u"stream %1 was refused"_s.arg(i)));
            StreamReader reader(*stream);
            QVERIFY(Multistream::select(*stream, reader, Echo, soon()));
            QVERIFY(reader.takeBuffered().isEmpty());
            streams.push_back(std::move(stream));
        }
        for (const auto &stream : streams)
            QVERIFY(stream->write(LengthPrefix::encode(QByteArray(Reply, 'r')), soon()));
        const qsizetype whole = LengthPrefix::encode(QByteArray(Reply, 'r')).size();
        const auto settled = [&] {
            return std::all_of(streams.begin(), streams.end(),
                               [&](const auto &stream) { return stream->isReset() || stream->receivedSize() == whole; });
        };
        QTRY_VERIFY(settled());
        const auto fitted = std::count_if(streams.begin(), streams.end(), [](const auto &stream) { return !stream->isReset(); });
        QVERIFY2(fitted >= 2 && fitted <= Budget / Reply, qPrintable(u"%1 replies kept"_s.arg(fitted)));
        // One connection to that peer: its scope holds what the peer's holds.
        const qsizetype used = scope == u"swarm"_s ? a->memoryUsed() : connection->session().memory()->used();
        QVERIFY2(used <= Budget, qPrintable(u"%1 KiB counted"_s.arg(used >> 10)));
        QVERIFY(!connection->isClosed());
        // Another peer has room of its own unless the whole swarm is full.
        if (scope != u"swarm"_s)
            QCOMPARE(other->request(infoOf(*a), Echo, "12", soon()), std::optional<QByteArray>("21"));

        // Once the replies are read and the streams gone, a reply that did not fit before does.
        for (const auto &stream : streams) {
            stream->takeReceived(whole);
            stream->reset();
        }
        streams.clear();
        QTRY_VERIFY2(a->memoryUsed() <= idle, qPrintable(u"%1 KiB counted, %2 KiB before"_s.arg(a->memoryUsed() >> 10).arg(idle >> 10)));
        QCOMPARE(a->request(infoOf(*b), Echo, QByteArray(3 * Reply, 's'), soon()), std::optional<QByteArray>(QByteArray(3 * Reply, 's')));
    }

    // A window update is given only once its bytes have room: a request whose buffer takes
    // what its connection has left gets no more window, and its stream is reset once it has
    // waited past the limit, while the connection stays; with room the update comes at once.
    void windowUpdatesWaitForRoom_data()
    {
        QTest::addColumn<bool>("room");
        QTest::newRow("room for the update") << true;
        QTest::newRow("no room for it") << false;
    }

    void windowUpdatesWaitForRoom()
    {
        QFETCH(bool, room);
        constexpr qsizetype Request = 600 * 1024;
        SwarmOptions options;
        if (!room)
            options.resources.connection = ResourceLimits::ConnectionCost + Request + 150 * 1024;
        options.limits.withheldWindowTimeout = std::chrono::milliseconds(1000);
        const auto server = startSwarm(Ed25519Key::generate(), options);
        QVERIFY(server);
        serveEcho(*server);
        RawPeer peer;
        const Ed25519Key key = Ed25519Key::generate();
        QVERIFY(peer.connect(*server, key));
        // The first window's worth of the request, the rest never.
        const QByteArray whole = Multistream::encode(Multistream::Header) + Multistream::encode(Echo)
                                 + LengthPrefix::encode(QByteArray(Request, 'w'));
        QByteArray frames = YamuxFrame{YamuxFrame::Data, YamuxFrame::Syn, 1, YamuxFrame::InitialWindow}.encode();
        frames += whole.left(YamuxFrame::InitialWindow);
        QElapsedTimer sent;
        sent.start();
        QVERIFY(peer.channel->write(frames, soon()));
        bool granted = false;
        qint64 resetAfter = -1;
        for (QDeadlineTimer deadline(room ? 3000 : 10000); !granted && resetAfter < 0 && !deadline.hasExpired();)
            for (const YamuxFrame &frame : peer.frames(std::chrono::milliseconds(100))) {
                if (frame.streamId != 1)
                    continue;
                granted = granted || (frame.type == YamuxFrame::WindowUpdate && frame.length > 0);
                if (frame.has(YamuxFrame::Rst) && resetAfter < 0)
                    resetAfter = sent.elapsed();
            }
        QCOMPARE(granted, room);
        QCOMPARE(resetAfter >= 0, !room);
        if (!room)
            QVERIFY2(resetAfter >= 1000, qPrintable(u"reset after %1 ms"_s.arg(resetAfter)));
        QVERIFY(connectedTo(*server, key.peerIdBytes()));
    }

    // Connections that never start their handshake keep no honest peer out.
    void silentConnectionsLockNoOneOut_data()
    {
        QTest::addColumn<int>("addresses");
        QTest::newRow("from one address") << 1;
        QTest::newRow("from many addresses") << 64;
    }

    void silentConnectionsLockNoOneOut()
    {
        QFETCH(int, addresses);
        const auto server = startSwarm(Ed25519Key::generate());
        const auto good = startSwarm(Ed25519Key::generate());
        QVERIFY(server && good);
        std::vector<int> silent;
        for (int i = 0; i < 64; ++i) {
            silent.push_back(silentConnection(*server, QHostAddress(QHostAddress(u"127.0.1.1"_s).toIPv4Address() + quint32(i % addresses))));
            QVERIFY(silent.back() >= 0);
        }
        const auto started = std::chrono::steady_clock::now();
        for (int i = 0; i < 15; ++i) {
            QString error;
            QVERIFY2(good->connect(infoOf(*server), soon(), &error), qPrintable(error));
            good->disconnect(server->localPeerId());
            QTRY_VERIFY(!connectedTo(*good, server->localPeerId()));
        }
        // Before the silent ones' handshakes would have run out.
        QVERIFY(std::chrono::steady_clock::now() - started < std::chrono::seconds(5));
        for (const int fd : silent)
            ::close(fd);
    }

    // Squatters on the honest peer's own address hold every place of the address with
    // connections that never start their handshake, and open a new one the moment one is
    // closed: the honest peer's handshakes still go through, the silent ones give way.
    void squattersOnTheSameAddressLockNoOneOut()
    {
        const auto server = startSwarm(Ed25519Key::generate());
        const auto good = startSwarm(Ed25519Key::generate());
        QVERIFY(server && good);
        const auto endpoint = Multiaddress::tcpEndpoint(server->listenAddresses().value(0));
        std::optional<Squatters> squatters(std::in_place, endpoint->port, 2 * SwarmOptions().maxPendingHandshakesPerAddress);
        QTest::qWait(200);
        int connected = 0;
        for (int i = 0; i < 14; ++i) {
            if (good->connect(infoOf(*server), deadlineIn(std::chrono::seconds(3)))) {
                ++connected;
                good->disconnect(server->localPeerId());
                QTRY_VERIFY(!connectedTo(*good, server->localPeerId()));
            }
        }
        squatters.reset();
        // A loaded machine may let a squatter overtake the odd handshake that has sent nothing yet.
        QVERIFY2(connected >= 12, qPrintable(u"%1 of 14"_s.arg(connected)));
    }

    // With every connection place taken by idle peers, a newcomer from the same address gets
    // the place of one of them; a connection with a stream open stays.
    void idleConnectionsGiveWayWhenAllPlacesAreTaken()
    {
        SwarmOptions options;
        options.highWater = 2; // four connections at most
        options.gracePeriod = std::chrono::milliseconds(0);
        const auto server = startSwarm(Ed25519Key::generate(), options);
        QVERIFY(server);
        serveEcho(*server);
        std::vector<std::unique_ptr<Swarm>> idle;
        for (int i = 0; i < 4; ++i) {
            idle.push_back(startSwarm(Ed25519Key::generate()));
            QVERIFY(idle.back()->connect(infoOf(*server), soon()));
        }
        QTRY_COMPARE(server->connections().size(), 4);
        // The first of them keeps a stream open: it is not idle.
        const auto busy = idle.front()->connect(infoOf(*server), soon());
        const auto stream = busy->session().openStream(soon());
        StreamReader reader(*stream);
        QVERIFY(Multistream::select(*stream, reader, Echo, soon()));
        // Identify and ping are done on every connection.
        QTRY_VERIFY([&] {
            const auto open = server->connections();
            return std::all_of(open.cbegin(), open.cend(), [](const auto &c) { return c->session().streams().size() <= 1; });
        }());
        const auto good = startSwarm(Ed25519Key::generate());
        QString error;
        QVERIFY2(good->connect(infoOf(*server), soon(), &error), qPrintable(error));
        QTRY_VERIFY(connectedTo(*server, good->localPeerId()));
        QVERIFY(connectedTo(*server, idle.front()->localPeerId()));
        QCOMPARE(server->connections().size(), 4);
    }

    // Messages a peer leaves incomplete are held in the connection's, the protocol's and the
    // swarm's budgets: past one, the stream that does not fit is reset, the connection stays,
    // and all is given back when the peer goes.
    void incompleteMessagesPastABudget_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::newRow("connection") << u"connection"_s;
        QTest::newRow("protocol") << u"protocol"_s;
        QTest::newRow("swarm") << u"swarm"_s;
    }

    void incompleteMessagesPastABudget()
    {
        QFETCH(QString, scope);
        constexpr qsizetype Part = 200 * 1024;
        const qsizetype windows = 5 * YamuxFrame::InitialWindow; // its 4 streams and ours for identify
        SwarmOptions options;
        if (scope == u"connection"_s)
            options.resources.connection = windows + Part + Part / 2;
        else if (scope == u"protocol"_s)
            options.resources.protocol = Part + Part / 2;
        else
            options.resources.swarm = windows + Part + Part / 2;
        const auto server = startSwarm(Ed25519Key::generate(), options);
        QVERIFY(server);
        serveEcho(*server);
        RawPeer hostile;
        const Ed25519Key key = Ed25519Key::generate();
        QVERIFY(hostile.connect(*server, key));
        // A message of 250 KiB announced on each stream, 200 KiB of it sent: each holds its
        // whole length from its start, so one fits the budget and the others do not.
        const QByteArray whole = Multistream::encode(Multistream::Header) + Multistream::encode(Echo)
                                 + LengthPrefix::encode(QByteArray(Part + Part / 4, 'p'));
        const QByteArray partial = whole.left(Part);
        for (std::uint32_t id = 1; id < 2 * 4; id += 2) {
            QByteArray frames = YamuxFrame{YamuxFrame::Data, YamuxFrame::Syn, id, std::uint32_t(partial.size())}.encode();
            frames += partial;
            QVERIFY(hostile.channel->write(frames, soon()));
        }
        // A stream past the budget is reset without being given more window first.
        int reset = 0;
        QSet<std::uint32_t> granted;
        for (const YamuxFrame &frame : hostile.frames(std::chrono::milliseconds(500))) {
            if (frame.streamId % 2 == 0)
                continue;
            if (frame.has(YamuxFrame::Rst)) {
                ++reset;
                QVERIFY2(!granted.contains(frame.streamId), qPrintable(u"stream %1 was given window, then reset"_s.arg(frame.streamId)));
            } else if (frame.type == YamuxFrame::WindowUpdate && frame.length > 0) {
                granted.insert(frame.streamId);
            }
        }
        QVERIFY2(reset >= 1 && reset <= 3, qPrintable(QString::number(reset)));
        QVERIFY(connectedTo(*server, key.peerIdBytes()));
        hostile.socket->shutdown();
        QTRY_VERIFY(!connectedTo(*server, key.peerIdBytes()));
        QTRY_COMPARE(server->memoryUsed(), 0);
    }

    // A write that fails ends the session: a request waiting on another of its streams fails
    // at once, not at its own deadline.
    void aFailedWriteEndsEveryStream()
    {
        const auto channel = std::make_shared<QuietChannel>();
        const auto session = std::make_shared<YamuxSession>(channel, QByteArray(), true, YamuxSession::Limits{});
        std::thread reading([session] { session->run(); });
        const auto waiting = session->openStream(deadlineIn(std::chrono::seconds(5)));
        const auto writing = session->openStream(deadlineIn(std::chrono::seconds(5)));
        QVERIFY(waiting && writing);
        QElapsedTimer took;
        took.start();
        std::optional<QByteArray> reply = QByteArray("unset");
        std::thread request([&] { reply = waiting->readSome(deadlineIn(std::chrono::seconds(10))); });
        QTest::qWait(100);
        channel->failWrites = true;
        QVERIFY(!writing->write("request", deadlineIn(std::chrono::seconds(1))));
        request.join();
        QVERIFY(!reply);
        QVERIFY2(took.elapsed() < 2000, qPrintable(u"the waiting stream ended after %1 ms"_s.arg(took.elapsed())));
        QVERIFY(session->isClosed());
        QVERIFY(!session->openStream(deadlineIn(std::chrono::seconds(1))));
        channel->close();
        reading.join();
    }

    void hostilePeersAreCutOff_data()
    {
        QTest::addColumn<QByteArray>("garbage");
        QTest::addColumn<Stage>("stage");
        QTest::newRow("random bytes instead of multistream") << QByteArray(4000, '\x9c') << Stage::Plain;
        QTest::newRow("multistream then random bytes")
            << QByteArray(Multistream::encode("/multistream/1.0.0") + Multistream::encode("/noise") + QByteArray(70000, '\x11'))
            << Stage::Plain;
        QTest::newRow("a forged frame after the handshake") << QByteArray::fromHex("0020") + QByteArray(32, '\x55') << Stage::Raw;
        QTest::newRow("a frame of another Yamux version") << QByteArray::fromHex("010000000000000100000000") << Stage::Secured;
        QTest::newRow("data beyond the stream window")
            << QByteArray(YamuxFrame{YamuxFrame::Data, YamuxFrame::Syn, 1, 300 * 1024}.encode() + QByteArray(300 * 1024, 'x'))
            << Stage::Secured;
        // Cut off at the header, not after 16 MiB were read.
        QTest::newRow("a frame larger than any window")
            << QByteArray(YamuxFrame{YamuxFrame::Data, YamuxFrame::Syn, 1, 16 * 1024 * 1024}.encode() + QByteArray(1000, 'x'))
            << Stage::Secured;
        QTest::newRow("a stream id of the wrong side") << YamuxFrame{YamuxFrame::WindowUpdate, YamuxFrame::Syn, 2, 0}.encode()
                                                       << Stage::Secured;
        QByteArray flood;
        for (std::uint32_t id = 1; id < 2 * 5000; id += 2)
            flood += YamuxFrame{YamuxFrame::WindowUpdate, YamuxFrame::Syn, id, 0}.encode();
        QTest::newRow("five thousand streams") << flood << Stage::Secured;
    }

    void hostilePeersAreCutOff()
    {
        QFETCH(QByteArray, garbage);
        QFETCH(Stage, stage);
        const auto server = startSwarm(Ed25519Key::generate());
        const auto good = startSwarm(Ed25519Key::generate());
        QVERIFY(server && good);
        serveEcho(*server);
        QCOMPARE(good->request(infoOf(*server), Echo, "12", soon()), std::optional<QByteArray>("21"));

        const Ed25519Key hostileKey = Ed25519Key::generate();
        if (stage == Stage::Plain) {
            const auto endpoint = Multiaddress::tcpEndpoint(server->listenAddresses().first());
            auto socket = TcpSocket::connect(*endpoint, soon());
            QVERIFY(socket);
            socket->write(garbage, soon());
            // The server hangs up rather than reading on.
            const Deadline deadline = deadlineIn(std::chrono::seconds(5));
            bool closed = false;
            while (!closed && std::chrono::steady_clock::now() < deadline)
                closed = !socket->readSome(deadline);
            QVERIFY(closed && std::chrono::steady_clock::now() < deadline);
        } else {
            RawPeer hostile;
            QVERIFY(hostile.connect(*server, hostileKey));
            QTRY_VERIFY(connectedTo(*server, hostileKey.peerIdBytes()));
            if (stage == Stage::Raw)
                QVERIFY(hostile.socket->write(garbage, soon()));
            else
                QVERIFY(hostile.channel->write(garbage, soon()));
            QVERIFY(hostile.closedWithin(std::chrono::seconds(5)));
            QTRY_VERIFY(!connectedTo(*server, hostileKey.peerIdBytes()));
        }
        // The well-behaved peer was served all along and still is.
        QCOMPARE(good->request(infoOf(*server), Echo, "34", soon()), std::optional<QByteArray>("43"));
        QCOMPARE(server->connections().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSwarm)
#include "tst_swarm.moc"
