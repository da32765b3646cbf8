// Long random-input runs over the decoders and parsers that read outside input: dag-pb blocks,
// UnixFS data, identifiers, paths, name records, RPC query arguments, and the bitswap and DHT
// messages peers send (through the engines that answer them, too). Meant to run under
// AddressSanitizer and UndefinedBehaviorSanitizer (-DVORLET_SANITIZE=ON); bounded in count.

#include "memorynetwork.h"

#include <bitswap/bitswapengine.h>
#include <formats/cid.h>
#include <dht/dhtengine.h>
#include <command.h>
#include <naming/contentpath.h>
#include <unixfs/dagpbnode.h>
#include <keys/ed25519key.h>
#include <naming/ipnsrecord.h>
#include <formats/multibase.h>
#include <servers/rpcrequest.h>
#include <unixfs/unixfsdata.h>

#include "randominput.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace IpfsNode;

namespace {

constexpr int Rounds = 20000;

QByteArray seedBlock()
{
    DagPbNode node;
    node.links.append({Cid::forBlock(1, Codec::Raw, "a").bytes(), "a.txt", 1});
    node.links.append({Cid::forBlock(0, Codec::DagPb, "b").bytes(), "", 262144});
    UnixFsData data;
    data.type = UnixFsData::File;
    data.fileSize = 262145;
    data.blockSizes = {262144, 1};
    node.data = data.encode();
    return node.encode();
}

} // namespace

class TestFuzz : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dagPbDecoder()
    {
        QRandomGenerator random(1);
        const QByteArray seed = seedBlock();
        for (int i = 0; i < Rounds; ++i) {
            const QByteArray input = i % 2 ? mutate(random, seed) : randomBytes(random, 200);
            const auto node = DagPbNode::decode(input);
            if (!node)
                continue;
            // Whatever decodes must encode and decode again to the same links.
            const auto again = DagPbNode::decode(node->encode());
            QVERIFY(again);
            QCOMPARE(again->links.size(), node->links.size());
            if (node->data)
                (void)UnixFsData::decode(*node->data);
        }
    }

    void unixFsData()
    {
        QRandomGenerator random(2);
        const QByteArray seed = DagPbNode::decode(seedBlock())->data.value();
        for (int i = 0; i < Rounds; ++i) {
            const auto data = UnixFsData::decode(i % 2 ? mutate(random, seed) : randomBytes(random, 64));
            if (data)
                QVERIFY(UnixFsData::decode(data->encode()));
        }
    }

    void identifiersAndPaths()
    {
        QRandomGenerator random(3);
        const QByteArray seeds[] = {"bafkreifjjcie6lypi6ny7amxnfftagclbuxndqonfipmb64f2km2devei4",
                                    "QmUNLLsPACCz1vLxQVkXqqLX5R1X345qqfHbsf67hvA3Nn",
                                    "k51qzi5uqu5dgy8qsq67hbz73jqkw87l3fgf4a91qb0d9b5173tir7n4vxk1oe",
                                    "/ipfs/bafybeiczsscdsbs7ffqz55asqdf3smv6klcw3gofszvwlyarci47bgf354/a/../b//c"};
        for (int i = 0; i < Rounds; ++i) {
            const QByteArray input = mutate(random, seeds[i % 4]);
            if (const auto cid = Cid::parse(input))
                QCOMPARE(Cid::parse(cid->toText()), cid);
            (void)PeerId::parse(input);
            (void)multibaseDecode(input);
            (void)ContentPath::parse(input);
            (void)parseDuration(input);
            (void)IpnsRecord::parseTime(input);
        }
    }

    void nameRecords()
    {
        QRandomGenerator random(4);
        const Ed25519Key key = Ed25519Key::generate();
        const auto now = RecordTime::now();
        const QByteArray seed = IpnsRecord::create(key, "/ipfs/bafkreifjjcie6lypi6ny7amxnfftagclbuxndqonfipmb64f2km2devei4",
                                                   now.plus(std::chrono::hours(1)), 3, 0)
                                    .encode();
        int accepted = 0;
        for (int i = 0; i < Rounds / 4; ++i) {
            const QByteArray input = mutate(random, seed);
            const auto record = IpnsRecord::decode(input);
            if (record && record->verify(key.peerIdBytes(), now))
                ++accepted;
        }
        // Only edits that leave the signed fields intact (e.g. cut unsigned trailing bytes) may pass.
        QVERIFY(accepted < Rounds / 40);
    }

    void rpcArguments()
    {
        QRandomGenerator random(5);
        const QList<Command> &table = commandTable();
        const QStringList keys = {u"arg"_s, u"key"_s, u"lifetime"_s, u"recursive"_s, u"l"_s, u"quieter"_s,
                                  u"ipns-base"_s, u"allow-offline"_s, u"resolve"_s, u"bogus"_s};
        for (int i = 0; i < Rounds; ++i) {
            const Command &command = table[random.bounded(int(table.size()))];
            QList<QPair<QString, QString>> query;
            const int pairs = random.bounded(5);
            for (int p = 0; p < pairs; ++p)
                query.append({keys[random.bounded(int(keys.size()))],
                              QString::fromUtf8(randomBytes(random, 12))});
            const auto request = rpcRequest(command, query);
            if (request) {
                QVERIFY(validateRequest(command, *request));
            } else {
                QVERIFY(!request.error().message.isEmpty());
            }
        }
    }

    void bitswapMessages()
    {
        QRandomGenerator random(6);
        Bitswap::Message seed;
        seed.wants = {{Cid::forBlock(0, Codec::DagPb, "a"), 3, false, Bitswap::WantType::Have, true},
                      {Cid::forBlock(1, Codec::Raw, "b"), 1, true}};
        seed.blocks = {{Cid::forBlock(1, Codec::Raw, "raw"), "raw"}};
        seed.presences = {{Cid::forBlock(1, Codec::DagPb, "c"), Bitswap::Presence::DontHave}};
        seed.pendingBytes = 9;
        const QByteArray seeds[] = {seed.encode(), seed.encode(true)};

        QTemporaryDir dir;
        Testing::MemoryHub hub;
        Testing::MemoryNetwork &network = hub.add("server");
        BlockStore store(dir.filePath(u"blocks"_s));
        QVERIFY(store.put(Cid::forBlock(0, Codec::DagPb, "a"), "a"));
        Bitswap::Engine engine(network, store);
        for (int i = 0; i < Rounds; ++i) {
            const QByteArray input = i % 3 ? mutate(random, seeds[i % 2]) : randomBytes(random, 200);
            const auto message = Bitswap::Message::decode(input);
            if (message)
                QCOMPARE(Bitswap::Message::decode(message->encode()), message);
            if (i % 10 == 0)
                network.receive("peer" + QByteArray::number(i % 7), Bitswap::ProtocolV120, input);
        }
        QVERIFY(store.all().size() == 1); // nothing unasked for was kept
    }

    void dhtMessages()
    {
        QRandomGenerator random(7);
        Dht::Message seed;
        seed.type = Dht::MessageType::GetValue;
        seed.key = "/ipns/" + Ed25519Key::generate().peerIdBytes();
        seed.record = Dht::Record{seed.key, "value", "2026-01-01T00:00:00Z"};
        seed.closerPeers = {{{Ed25519Key::generate().peerIdBytes(), {QByteArray::fromHex("047f000001060fa1")}},
                             Dht::Connection::CanConnect}};
        seed.providerPeers = seed.closerPeers;

        Testing::MemoryHub hub;
        Testing::MemoryNetwork &network = hub.add("server");
        Dht::Engine engine(network);
        for (int i = 0; i < Rounds; ++i) {
            const QByteArray input = i % 3 ? mutate(random, seed.encode()) : randomBytes(random, 200);
            const auto message = Dht::Message::decode(input);
            if (message)
                QCOMPARE(Dht::Message::decode(message->encode()), message);
            if (i % 10 == 0) {
                if (const auto reply = network.receive("peer", Dht::Protocol, input))
                    QVERIFY(Dht::Message::decode(*reply));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestFuzz)
#include "tst_fuzz.moc"
