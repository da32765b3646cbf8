// The running node among hostile name servers and peers on loopback: DNS records that loop or
// fan out, a DHT peer that answers with peers at such names, DNSLink chains answered slowly,
// blocks that claim far more than they hold, peers that connect and then never read.

#include "dhtflood.h"
#include "hostiledns.h"
#include "nodefixture.h"
#include "nodepeer.h"
#include "processmemory.h"
#include "rawconnection.h"
#include "silentbitswappeer.h"
#include "testfiles.h"

#include <bitswap/bitswapmessage.h>
#include <formats/cid.h>
#include <unixfs/dagpbnode.h>

#include <dht/dhtmessage.h>
#include <keys/ed25519key.h>
#include <formats/multibase.h>
#include <p2p/swarm/connection.h>
#include <formats/multiaddress.h>
#include <p2p/swarm/swarm.h>
#include <p2p/transport/multistream.h>
#include <p2p/transport/resourcemanager.h>
#include <p2p/transport/streamreader.h>
#include <p2p/transport/yamuxstream.h>
#include <repo/gclock.h>
#include <repo/repo.h>
#include <unixfs/unixfsdata.h>

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QTest>

#include <atomic>
#include <csignal>
#include <mutex>
#include <semaphore>
#include <thread>

using namespace Qt::StringLiterals;
using namespace IpfsNode;

namespace {

// What one peer's connection may cost the node beside the messages it sent: its reader, its
// channel's buffers, the window of a stream.
constexpr qint64 PeerAllowanceKiB = 224;

// For any "_dnsaddr.<name>", 120 records naming 120 new names below it: a tree no resolver
// walks to its end.
QByteArrayList fanOut(const QByteArray &name)
{
    QByteArrayList records;
    if (!name.startsWith("_dnsaddr."))
        return records;
    for (int i = 0; i < 120; ++i)
        records.append("dnsaddr=/dnsaddr/" + QByteArray::number(i) + '.' + name.mid(9));
    return records;
}

// A DHT peer that answers every question with 20 other peers, each at a "/dnsaddr/" name only,
// and notes the provider and name records it is given.
class HostileDhtPeer
{
public:
    HostileDhtPeer()
    {
        P2p::SwarmOptions options;
        options.listenAddresses = {*P2p::Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/0"_s)};
        m_swarm = std::make_unique<P2p::Swarm>(m_key, options);
        for (int i = 0; i < 20; ++i)
            m_strangers.append(Ed25519Key::generate().peerIdBytes());
        m_swarm->setHandler(Dht::Protocol, [this](const QByteArray &, const QByteArray &bytes) -> std::optional<QByteArray> {
            const auto request = Dht::Message::decode(bytes);
            if (!request)
                return std::nullopt;
            if (request->type == Dht::MessageType::AddProvider) {
                ++m_provided;
                return std::nullopt;
            }
            Dht::Message reply;
            reply.type = request->type;
            reply.key = request->key;
            if (request->type == Dht::MessageType::PutValue) {
                ++m_published;
                reply.record = request->record;
                return reply.encode();
            }
            for (int i = 0; i < m_strangers.size(); ++i) {
                const QString name = u"/dnsaddr/peer%1.evil.test"_s.arg(i);
                Dht::Peer stranger;
                stranger.info = {m_strangers[i], {*P2p::Multiaddress::fromText(name)}};
                reply.closerPeers.append(stranger);
            }
            return reply.encode();
        });
        if (m_swarm->listen().isEmpty())
            m_swarm->start();
    }

    QString address() const
    {
        return *P2p::Multiaddress::toText(m_swarm->listenAddresses().value(0)) + u"/p2p/"_s
               + QString::fromLatin1(base58Encode(m_swarm->localPeerId()));
    }
    QString peerId() const { return QString::fromLatin1(base58Encode(m_swarm->localPeerId())); }
    int provided() const { return m_provided; }
    int published() const { return m_published; }

private:
    Ed25519Key m_key = Ed25519Key::generate();
    QList<QByteArray> m_strangers;
    std::atomic<int> m_provided = 0;
    std::atomic<int> m_published = 0;
    std::unique_ptr<P2p::Swarm> m_swarm;
};

// A sharded folder of `levels` + 1 blocks: every level links all its 256 buckets to the one
// block below it, and the last holds 256 entries, so a reader that follows every link lists
// 256^(levels + 1) of them. Returns the root.
std::optional<Cid> shardBomb(BlockStore &blocks, int levels)
{
    UnixFsData shard;
    shard.type = UnixFsData::HamtShard;
    shard.data = QByteArray(32, '\xff');
    shard.hashType = 0x22;
    shard.fanout = 256;
    auto hex = [](int bucket) { return QByteArray::number(bucket, 16).rightJustified(2, '0').toUpper(); };
    DagPbNode node{{}, shard.encode()};
    const QByteArray content = "each entry\n";
    const Cid file = Cid::forBlock(1, Codec::Raw, content);
    if (!blocks.put(file, content))
        return std::nullopt;
    for (int bucket = 0; bucket < 256; ++bucket)
        node.links.append({file.bytes(), hex(bucket) + "entry" + QByteArray::number(bucket), quint64(content.size())});
    for (int level = 0;; ++level) {
        const QByteArray block = node.encode();
        const Cid cid = Cid::forBlock(1, Codec::DagPb, block);
        if (!blocks.put(cid, block))
            return std::nullopt;
        if (level == levels)
            return cid;
        node.links.clear();
        for (int bucket = 0; bucket < 256; ++bucket)
            node.links.append({cid.bytes(), hex(bucket), quint64(block.size())});
    }
}


} // namespace

class TestHostilePeers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // A sharded folder that links the same blocks over and over: its page lists each entry
    // once, at once and in little memory.
    void shardedFolderBomb_data()
    {
        QTest::addColumn<int>("levels");
        QTest::newRow("65536-entries-in-2-blocks") << 1;
        QTest::newRow("4294967296-entries-in-5-blocks") << 4;
    }

    void shardedFolderBomb()
    {
        QFETCH(int, levels);
        NodeFixture node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        auto repo = Repo::open(node.repoPath());
        QVERIFY(repo);
        // Blocks no pin keeps, written beside the running node: held from its garbage collection
        // (the one at its start may come late on a busy machine) until the page has been read.
        const auto inUse = GcLock::use(*repo);
        QVERIFY2(inUse, inUse ? "" : qPrintable(inUse.error().message));
        const auto root = shardBomb(repo->blocks(), levels);
        QVERIFY(root);
        const qint64 pid = node.daemonProcess()->processId();
        const qint64 before = residentKiB(pid);
        QElapsedTimer elapsed;
        elapsed.start();
        const Reply reply = request(node.gatewayPort(), "GET", "/ipfs/" + root->toText() + '/', {}, 20);
        QVERIFY2(elapsed.elapsed() < 10000, qPrintable(u"answered after %1 ms"_s.arg(elapsed.elapsed())));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body.count("<li>"), 256);
        const qint64 grown = residentKiB(pid) - before;
        QVERIFY2(grown < 200 * 1024, qPrintable(u"the node grew by %1 KiB"_s.arg(grown)));
    }

    // Pinning such a folder without the daemon checks that each of its blocks is there once.
    void shardedFolderBombPinned()
    {
        NodeFixture node(false);
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        auto repo = Repo::open(node.repoPath());
        QVERIFY(repo);
        const auto root = shardBomb(repo->blocks(), 4);
        QVERIFY(root);
        QElapsedTimer elapsed;
        elapsed.start();
        const auto pinned = node.run({u"pin"_s, u"add"_s, root->toString()}, 30000);
        QVERIFY2(pinned.ok(), pinned.err.constData());
        QVERIFY2(elapsed.elapsed() < 10000, qPrintable(u"pinning took %1 ms"_s.arg(elapsed.elapsed())));
    }

    // A DNSLink chain of 32 names whose server answers each after a second: a resolution ends
    // within its time, and 48 of them at once leave the gateway free for other requests.
    void slowDnsLinkChains()
    {
        HostileDns dns([](const QByteArray &name) -> HostileDns::Answer {
            if (!name.startsWith("_dnslink.hop"))
                return {};
            const int hop = name.mid(12, name.indexOf('.', 12) - 12).toInt();
            return {{"dnslink=/ipns/hop" + QByteArray::number(hop + 1) + ".chain.test"}, std::chrono::seconds(1)};
        });
        QVERIFY(dns.isValid());
        qputenv("VORLET_DNS_RESOLVER", dns.address());
        NodeFixture node;
        qunsetenv("VORLET_DNS_RESOLVER");
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        QTemporaryDir dir;
        QFile file(dir.filePath(u"honest.txt"_s));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("an honest request\n") > 0);
        file.close();
        const QByteArray cid = node.run({u"add"_s, u"--quieter"_s, file.fileName()}).out.trimmed();
        QVERIFY(!cid.isEmpty());

        QElapsedTimer elapsed;
        elapsed.start();
        const Reply one = request(node.gatewayPort(), "GET", "/ipns/hop0.chain.test/", {}, 60);
        QVERIFY2(elapsed.elapsed() < 15000, qPrintable(u"one resolution took %1 ms"_s.arg(elapsed.elapsed())));
        QVERIFY2(one.status >= 400, one.body.constData());

        std::vector<std::thread> slow;
        std::atomic<int> ended = 0;
        elapsed.restart();
        for (int i = 0; i < 48; ++i)
            slow.emplace_back([&] {
                request(node.gatewayPort(), "GET", "/ipns/hop0.chain.test/", {}, 60);
                ++ended;
            });
        QTest::qWait(1000);
        QElapsedTimer honest;
        honest.start();
        const Reply reply = request(node.gatewayPort(), "GET", "/ipfs/" + cid, {}, 60);
        const qint64 waited = honest.elapsed();
        for (std::thread &thread : slow)
            thread.join();
        QCOMPARE(reply.body, "an honest request\n"_ba);
        QVERIFY2(waited < 3000, qPrintable(u"the honest request waited %1 ms"_s.arg(waited)));
        QVERIFY2(elapsed.elapsed() < 30000, qPrintable(u"48 resolutions took %1 ms"_s.arg(elapsed.elapsed())));
    }

    // The bootstrap name's records and the DHT peer's closer peers all lead into names without
    // end: the node still provides what it pins and republishes its name, `findprovs` returns, the DNS server is asked
    // a bounded number of times, and SIGTERM stops the daemon in the middle of it all.
    void dnsaddrFanOut()
    {
        HostileDns dns(fanOut);
        QVERIFY(dns.isValid());
        HostileDhtPeer peer;
        qputenv("VORLET_DNS_RESOLVER", dns.address());
        NodeFixture node(false);
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        const QString bootstrap = u"[\"/dnsaddr/boot.evil.test/p2p/%1\", \"%2\"]"_s.arg(peer.peerId(), peer.address());
        QVERIFY(node.run({u"config"_s, u"Bootstrap"_s, bootstrap, u"--json"_s}).ok());
        QTemporaryDir dir;
        QFile file(dir.filePath(u"pinned.txt"_s));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("provided despite the strangers\n") > 0);
        file.close();
        const QByteArray cid = node.run({u"add"_s, u"--quieter"_s, file.fileName()}).out.trimmed();
        QVERIFY(!cid.isEmpty());
        QVERIFY(node.run({u"name"_s, u"publish"_s, QString::fromLatin1(cid)}).ok());
        QVERIFY(node.run({u"config"_s, u"Ipns.RepublishPeriod"_s, u"1s"_s}).ok());
        // Past startDaemon's check: this bootstrap name is only ever asked of the server above.
        QVERIFY2(node.launchDaemon(20000), qPrintable(node.errorString()));
        qunsetenv("VORLET_DNS_RESOLVER");

        QVERIFY2(QTest::qWaitFor([&] { return peer.provided() > 0; }, 60000),
                 qPrintable(u"nothing provided after %1 DNS queries"_s.arg(dns.queries())));
        QVERIFY2(QTest::qWaitFor([&] { return peer.published() > 0; }, 30000),
                 qPrintable(u"no name republished after %1 DNS queries"_s.arg(dns.queries())));
        QElapsedTimer elapsed;
        elapsed.start();
        const auto found = node.run({u"dht"_s, u"findprovs"_s, QString::fromLatin1(cid)}, 60000);
        QVERIFY2(found.err != "timed out", qPrintable(u"findprovs still runs after %1 DNS queries"_s.arg(dns.queries())));
        QVERIFY2(elapsed.elapsed() < 30000, qPrintable(u"findprovs took %1 ms"_s.arg(elapsed.elapsed())));
        // 20 strangers in each of a few lookups, a few queries each.
        QVERIFY2(dns.queries() < 1000, qPrintable(u"%1 DNS queries"_s.arg(dns.queries())));

        QProcess another;
        another.setProcessEnvironment(node.environment());
        another.start(NodeFixture::executablePath(), {u"dht"_s, u"findprovs"_s, u"bafkqaaa"_s});
        QVERIFY(another.waitForStarted());
        QTest::qWait(500);
        elapsed.restart();
        ::kill(pid_t(node.daemonProcess()->processId()), SIGTERM);
        QVERIFY2(node.daemonProcess()->waitForFinished(10000), "the daemon ignored SIGTERM for 10 s");
        QVERIFY2(elapsed.elapsed() < 5000, qPrintable(u"the daemon took %1 ms to stop"_s.arg(elapsed.elapsed())));
        another.waitForFinished(10000);
    }

    // Peers that each send complete DHT messages of the largest size, several at once: the
    // messages the node holds are the DHT's share of its budget at most, whatever the number
    // of peers, and each peer's connection costs little beside them.
    void completeDhtMessagesStayWithinBudget_data()
    {
        QTest::addColumn<int>("peers");
        QTest::addColumn<int>("streams");
        QTest::newRow("100-peers-10-streams") << 100 << 10;
        QTest::newRow("1000-peers-1-stream") << 1000 << 1;
    }

    void completeDhtMessagesStayWithinBudget()
    {
        QFETCH(int, peers);
        QFETCH(int, streams);
        NodeFixture node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        const qint64 before = residentKiB(node.daemonProcess()->processId());
        const DhtFlood sent = floodDhtMessages(node, peers, streams);
        QVERIFY(sent.started);
        const qint64 grownKiB = sent.mostKiB - before;
        qInfo() << peers << "peers x" << streams << "messages," << sent.delivered << "delivered: the node grew by"
                << grownKiB / 1024 << "MiB";
        QVERIFY2(sent.delivered > 0, "no message was taken");
        const qint64 budgetKiB = P2p::ResourceLimits::ProtocolMemory / 1024 + peers * PeerAllowanceKiB;
        QVERIFY2(!residentMemoryIsTheCodes || grownKiB <= budgetKiB,
                 qPrintable(u"the node grew by %1 MiB, past %2 MiB"_s.arg(grownKiB / 1024).arg(budgetKiB / 1024)));
    }

    // Under a small configured budget, many peers hold many streams open while others send
    // complete DHT messages: every stream is taken (an open stream costs its state, not a
    // whole window), the node stays within the budget, and an honest peer's requests are
    // answered before, during and after.
    void streamsGetWindowsWithinASmallBudget_data()
    {
        QTest::addColumn<int>("peers");
        QTest::addColumn<int>("streams");
        QTest::newRow("100-peers-8-streams") << 100 << 8;
        QTest::newRow("250-peers-3-streams") << 250 << 3;
    }

    void streamsGetWindowsWithinASmallBudget()
    {
        QFETCH(int, peers);
        QFETCH(int, streams);
        constexpr qint64 BudgetMiB = 128;
        NodeFixture node(false);
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        QVERIFY(node.run({u"config"_s, u"Swarm.ResourceMgr.MaxMemory"_s, u"%1MiB"_s.arg(BudgetMiB)}).ok());
        QVERIFY2(node.startDaemon(), qPrintable(node.errorString()));
        const qint64 before = residentKiB(node.daemonProcess()->processId());
        const auto nodeId = PeerId::parse(peerIdOf(node).toLatin1());
        const auto address = P2p::Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/%1"_s.arg(node.swarmPort()));
        QVERIFY(nodeId && address);
        const P2p::PeerInfo target{*nodeId, {*address}};

        Dht::Message findNode;
        findNode.type = Dht::MessageType::FindNode;
        findNode.key = Ed25519Key::generate().peerIdBytes();
        const auto honestAnswered = [&] {
            P2p::Swarm honest(Ed25519Key::generate(), P2p::SwarmOptions{});
            honest.start();
            const auto reply = honest.request(target, QByteArray(Dht::Protocol), findNode.encode(),
                                              P2p::MessageNetwork::Clock::now() + std::chrono::seconds(20));
            return reply && Dht::Message::decode(*reply).has_value();
        };
        QVERIFY(honestAnswered());

        // Each peer opens its streams and agrees on the DHT's protocol on them, then says nothing.
        std::vector<std::unique_ptr<P2p::Swarm>> holders;
        for (int i = 0; i < peers; ++i) {
            holders.push_back(std::make_unique<P2p::Swarm>(Ed25519Key::generate(), P2p::SwarmOptions{}));
            holders.back()->start();
        }
        std::mutex lock;
        std::vector<std::shared_ptr<P2p::YamuxStream>> held;
        std::vector<std::thread> opening;
        // Half as many handshakes at once as the node gives one address places: this is about
        // streams, not about many handshakes from one address (the squatter test is), and on a
        // slow machine more at once would push one another out of those places.
        std::counting_semaphore<8> handshakes(8);
        for (int i = 0; i < peers; ++i)
            opening.emplace_back([&, i] {
                const auto deadline = P2p::deadlineIn(std::chrono::seconds(30));
                // Handshakes from one address past its places give way to newer ones, which
                // may end a connection just made: such a peer tries again.
                for (int attempt = 0; attempt < 5; ++attempt) {
                    handshakes.acquire();
                    const auto connection = holders[size_t(i)]->connect(target, deadline);
                    handshakes.release();
                    std::vector<std::shared_ptr<P2p::YamuxStream>> mine;
                    while (connection && int(mine.size()) < streams) {
                        auto stream = connection->session().openStream(deadline);
                        if (!stream)
                            break;
                        P2p::StreamReader reader(*stream);
                        if (!P2p::Multistream::select(*stream, reader, Dht::Protocol, deadline))
                            break;
                        mine.push_back(std::move(stream));
                    }
                    if (int(mine.size()) == streams || (connection && !connection->isClosed())) {
                        std::lock_guard guard(lock);
                        held.insert(held.end(), mine.begin(), mine.end());
                        return;
                    }
                }
            });
        for (std::thread &thread : opening)
            thread.join();
        QCOMPARE(int(held.size()), peers * streams);
        QVERIFY2(honestAnswered(), "the honest peer's request went unanswered beside the open streams");

        std::atomic<bool> flooding = true;
        std::atomic<int> answeredDuring = 0;
        std::thread asking([&] {
            while (flooding)
                answeredDuring += honestAnswered() ? 1 : 0;
        });
        const DhtFlood sent = floodDhtMessages(node, 100, 2);
        flooding = false;
        asking.join();
        QVERIFY(sent.started);
        const qint64 grownKiB = sent.mostKiB - before;
        qInfo() << held.size() << "streams held," << sent.delivered << "messages delivered: the node grew by"
                << grownKiB / 1024 << "MiB";
        QVERIFY2(sent.delivered > 0, "no message was taken");
        QVERIFY2(answeredDuring > 0, "no honest request was answered during the flood");
        // The peers' connections are charged within the budget; the allowance is for what the
        // flood's peers cost the node beside it (their threads' arenas and the kernel's buffers).
        const qint64 budgetKiB = (BudgetMiB << 10) + 100 * PeerAllowanceKiB;
        QVERIFY2(!residentMemoryIsTheCodes || grownKiB <= budgetKiB,
                 qPrintable(u"the node grew by %1 MiB, past %2 MiB"_s.arg(grownKiB / 1024).arg(budgetKiB / 1024)));
        QVERIFY(honestAnswered());
    }

    // A page asking the gateway for far more content nobody has than the gateway has workers,
    // while a connected peer takes every want and never answers, so that each request waits
    // for the network: the honest requests for local content and the RPC are answered at once
    // all the same, the requests past the client's places are refused at once, and SIGTERM
    // stops the node in the middle of it.
    void absentContentStarvesNoOne()
    {
        NodeFixture node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        SilentBitswapPeer silent;
        const QByteArray connected = apiPost(node, "/api/v0/swarm/connect?arg=" + QUrl::toPercentEncoding(silent.address()));
        QVERIFY2(connected.contains("success"), connected.constData());
        QTemporaryDir dir;
        QFile file(dir.filePath(u"page.html"_s));
        const QByteArray page = "<p>an honest page</p>\n";
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(page) == page.size());
        file.close();
        const QByteArray cid = node.run({u"add"_s, u"--quieter"_s, u"--cid-version=1"_s, file.fileName()}).out.trimmed();
        QVERIFY(!cid.isEmpty());

        std::vector<std::unique_ptr<RawConnection>> absent;
        for (int i = 0; i < 1000; ++i) {
            const QByteArray content = "absent " + QByteArray::number(i);
            absent.push_back(std::make_unique<RawConnection>(node.gatewayPort()));
            absent.back()->send("GET /ipfs/" + Cid::forBlock(1, Codec::Raw, content).toText() + " HTTP/1.1\r\nHost: x\r\n\r\n");
        }
        QTest::qWait(500);
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer took;
            took.start();
            QCOMPARE(request(node.gatewayPort(), "GET", "/ipfs/" + cid, {}, 5).body, page);
            QCOMPARE(request(node.apiPort(), "POST", "/api/v0/version", {}, 5).status, 200);
            QVERIFY2(took.elapsed() < 1000, qPrintable(u"answered after %1 ms"_s.arg(took.elapsed())));
        }
        int refused = 0;
        for (const auto &connection : absent) {
            char status[13] = {};
            if (::recv(connection->fd(), status, 12, MSG_DONTWAIT) == 12
                && (QByteArray(status) == "HTTP/1.1 429" || QByteArray(status) == "HTTP/1.1 503"))
                ++refused;
        }
        QVERIFY2(refused >= 200, qPrintable(u"%1 of 1000 refused at once"_s.arg(refused)));
        // And the node stops at once although its waits on the network go on.
        QElapsedTimer stopping;
        stopping.start();
        ::kill(pid_t(node.daemonProcess()->processId()), SIGTERM);
        QVERIFY(node.daemonProcess()->waitForFinished(10000));
        QVERIFY2(stopping.elapsed() < 2000, qPrintable(u"stopped after %1 ms"_s.arg(stopping.elapsed())));
        QCOMPARE(node.daemonProcess()->exitCode(), 0);
        // It stopped by itself: the waits ended with the stop, the shutdown's last resort did not
        // have to end the process.
        const QByteArray said = node.daemonProcess()->readAllStandardError();
        QVERIFY2(!said.contains("did not stop in time"), said.right(2000).constData());
    }

    // Peers that complete the handshake and then never read a byte: their receive windows and
    // socket buffers fill, their streams are never answered. They cost a transfer between two
    // other peers nothing.
    void mutePeersStallNoTransfer_data()
    {
        QTest::addColumn<bool>("toFetcher");
        QTest::newRow("connected to the fetcher") << true;
        QTest::newRow("connected to the source") << false;
    }

    void mutePeersStallNoTransfer()
    {
        QFETCH(bool, toFetcher);
        NodeFixture source;
        NodeFixture fetcher;
        QVERIFY2(source.isReady() && fetcher.isReady(), qPrintable(source.errorString() + fetcher.errorString()));
        QTemporaryDir dir;
        QFile file(dir.filePath(u"big.bin"_s));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(randomBytes(32 << 20, 57)) == 32 << 20);
        file.close();
        const auto added = source.run({u"add"_s, u"--quieter"_s, file.fileName()}, 60000);
        QVERIFY2(added.ok(), added.err.constData());
        const QByteArray connected = apiPost(fetcher, "/api/v0/swarm/connect?arg=" + QUrl::toPercentEncoding(swarmAddress(source)));
        QVERIFY2(connected.contains("success"), connected.constData());

        NodeFixture &target = toFetcher ? fetcher : source;
        const auto targetId = PeerId::parse(peerIdOf(target).toLatin1());
        QVERIFY(targetId);
        std::vector<std::shared_ptr<P2p::Connection>> mute;
        const auto total = std::make_shared<P2p::TrafficCounter>();
        for (int i = 0; i < 300; ++i) {
            const auto deadline = P2p::deadlineIn(std::chrono::seconds(5));
            std::shared_ptr<P2p::TcpSocket> socket = P2p::TcpSocket::connect(
                {QHostAddress(QHostAddress::LocalHost), quint16(target.swarmPort())}, deadline);
            QVERIFY(socket);
            const Ed25519Key key = Ed25519Key::generate();
            auto connection = P2p::Connection::upgrade(socket, key, P2p::Connection::Direction::Outbound, *targetId,
                                                       total, {}, nullptr, deadline);
            if (!connection)
                break; // the node refused more
            mute.push_back(std::move(connection)); // and its session is never run: nothing is read
        }
        qInfo() << mute.size() << "mute peers connected";
        QTest::qWait(2000);
        QElapsedTimer timer;
        timer.start();
        const QByteArray read = request(fetcher.gatewayPort(), "GET", "/ipfs/" + added.out.trimmed(), {}, 60).body;
        const double seconds = timer.elapsed() / 1000.0;
        QVERIFY2(read.size() == 32 << 20, read.left(300).constData());
        qInfo() << "32 MiB in" << seconds << "s:" << 32 / seconds << "MiB/s";
        QVERIFY2(seconds < 20, qPrintable(u"32 MiB took %1 s"_s.arg(seconds)));
    }
};

QTEST_GUILESS_MAIN(TestHostilePeers)
#include "tst_hostilepeers.moc"
