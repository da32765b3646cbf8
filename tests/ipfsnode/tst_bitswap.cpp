// Bitswap engines talking over an in-process message network: messages, fetching a folder,
// what a client keeps, what a server remembers, and what a peer's garbage costs.

#include "memorynetwork.h"
#include "testfiles.h"

#include <bitswap/bitswapengine.h>
#include <formats/protobuf.h>
#include <unixfs/directoryimporter.h>
#include <exchange/dagfetcher.h>
#include <unixfs/unixfsreader.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace Qt::StringLiterals;
using namespace IpfsNode;
using namespace IpfsNode::Bitswap;
using IpfsNode::Testing::MemoryHub;
using IpfsNode::Testing::MemoryNetwork;

namespace {

using Clock = std::chrono::steady_clock;

// Turns a wait into the absolute point in time that fetch and send take as their deadline. The
// count starts when this is called, so call it in the argument list, not earlier.
Clock::time_point in(std::chrono::milliseconds ms)
{
    return Clock::now() + ms;
}

// A node of the test: its own block store and engine on the hub.
struct Node
{
    // Each node keeps its blocks under root/id, so several nodes can share one temporary directory
    // without seeing each other's blocks.
    Node(MemoryHub &hub, const QByteArray &id, const QString &root, Engine::Limits limits = {})
        : network(hub.add(id)), store(root + u'/' + QString::fromLatin1(id)), engine(network, store, limits)
    {
    }
    // The hub hands out this reference, so tests declare the hub before their nodes. The engine is
    // built from network and store and has to stay last: members are constructed in this order and
    // destroyed in reverse.
    MemoryNetwork &network;
    BlockStore store;
    Engine engine;
};

// A peer that speaks no bitswap of its own and keeps what it is sent.
struct Listener
{
    Listener(MemoryHub &hub, const QByteArray &id, const QByteArray &protocol)
        : network(hub.add(id)), protocol(protocol)
    {
        // The handler captures this and may run while the test thread reads, hence the lock.
        // Returning nullopt means the message gets no answer.
        network.setHandler(protocol, [this](const QByteArray &, const QByteArray &message) {
            std::lock_guard lock(mutex);
            received.append(message);
            return std::nullopt;
        });
    }
    // Takes the handler away before the mutex and list it uses are destroyed; the network object
    // itself lives on in the hub.
    ~Listener() { network.setHandler(protocol, nullptr); }
    // Returns a copy made under the lock, so a caller can loop over it while more messages arrive.
    QList<QByteArray> messages()
    {
        std::lock_guard lock(mutex);
        return received;
    }
    MemoryNetwork &network;
    QByteArray protocol;
    std::mutex mutex;
    QList<QByteArray> received;
};

QByteArray readAll(const BlockStore &store, const Cid &file)
{
    // Collects the file from offset 0 with the largest signed 64-bit length, 2^63 - 1, as "to the
    // end". A failed read drops the partial bytes and returns a marker, so a comparison fails
    // visibly and an unreadable file can't pass for an empty one.
    QByteArray out;
    const auto read = UnixFsReader(store).read(file, 0, std::uint64_t(-1) >> 1, [&](const char *data, qsizetype size) {
        out.append(data, size);
        return true;
    });
    return read ? out : QByteArray("<unreadable>");
}

} // namespace

// QTest runs the private slots one by one, and a slot ending in _data supplies the rows for the
// test of the same name. Tests that need nodes build their own hub and directory, so none depends
// on what another left behind.
class TestBitswap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messageRoundTrip()
    {
        Message message;
        // The two wants differ in every field, so a field that is lost or swapped in encoding
        // shows up in the comparison.
        message.wants = {{Cid::forBlock(0, Codec::DagPb, "a"), 5, false, WantType::Have, true},
                         {Cid::forBlock(1, Codec::Raw, "b"), 1, true, WantType::Block, false}};
        message.fullWantlist = true;
        // On the wire a block carries the prefix of its identifier, not the hash, and the reader
        // works the identifier out from the bytes. Each identifier here must therefore be that of
        // its data, or the round trip could not compare equal.
        message.blocks = {{Cid::forBlock(1, Codec::Raw, "raw"), "raw"}, {Cid::forBlock(0, Codec::DagPb, "pb"), "pb"}};
        message.presences = {{Cid::forBlock(1, Codec::DagPb, "c"), Presence::DontHave}};
        message.pendingBytes = 1234;
        QCOMPARE(Message::decode(message.encode()), message);

        // A 1.0.0 peer gets bare blocks, read back under version 0 identifiers of their hash.
        const auto legacy = Message::decode(message.encode(true));
        QVERIFY(legacy);
        QCOMPARE(legacy->blocks.size(), 2);
        // Only the multihash is compared: this block went in under a version 1 raw identifier, and
        // the bare form loses version and codec.
        QCOMPARE(legacy->blocks[0].cid.multihash, message.blocks[0].cid.multihash);
        QVERIFY(legacy->presences.isEmpty());
        // The first want went in as Have. The old form can't express that, so it comes back as a
        // request for the block.
        QCOMPARE(legacy->wants[0].type, WantType::Block);
    }

    void decodeRefuses_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray data = "block";
        // Wraps a prefix and fixed data as the one block of a message: prefix in field 1 and data
        // in field 2, the whole in field 3. The rows that use it differ in the prefix alone.
        auto payload = [&](const QByteArray &prefix) {
            QByteArray block;
            Protobuf::appendBytes(block, 1, prefix);
            Protobuf::appendBytes(block, 2, data);
            QByteArray out;
            Protobuf::appendBytes(out, 3, block);
            return out;
        };
        Message good;
        good.wants = {{Cid::forBlock(1, Codec::Raw, "x")}};
        const QByteArray encoded = good.encode();
        QTest::newRow("truncated") << encoded.left(encoded.size() - 3);
        QTest::newRow("sha512-prefix") << payload(QByteArray::fromHex("01551340"));
        // The last prefix byte is the digest length: 0x10 asks for 16 bytes where a full SHA-256
        // digest has 0x20, or 32. The next row has the full length but one byte too many after it.
        QTest::newRow("short-digest-prefix") << payload(QByteArray::fromHex("01551210"));
        QTest::newRow("prefix-trailing-bytes") << payload(QByteArray::fromHex("0155122000"));
        // Built from the inside out: the identifier is field 1 of an entry, the entry field 1 of a
        // wantlist, the wantlist field 1 of the message. Everything but the identifier is well
        // formed.
        QByteArray badCid;
        Protobuf::appendBytes(badCid, 1, "not a cid");
        QByteArray wantlist;
        Protobuf::appendBytes(wantlist, 1, badCid);
        QByteArray badWant;
        Protobuf::appendBytes(badWant, 1, wantlist);
        QTest::newRow("want-of-no-cid") << badWant;
        QByteArray many;
        QByteArray entry;
        Protobuf::appendBytes(entry, 1, Cid::forBlock(1, Codec::Raw, "x").bytes());
        // The <= is deliberate: it appends MaxEntries + 1 entries, one past the limit.
        for (int i = 0; i <= MaxEntries; ++i)
            Protobuf::appendBytes(many, 1, entry);
        QByteArray tooMany;
        Protobuf::appendBytes(tooMany, 1, many);
        QTest::newRow("too-many-wants") << tooMany;
        QByteArray huge;
        // The data alone is MaxMessageSize bytes, so the field's tag and length push the message
        // over the limit.
        Protobuf::appendBytes(huge, 2, QByteArray(MaxMessageSize, 'x'));
        QTest::newRow("oversized") << huge;
        // 0x29 is 5 * 8 + 1, which is field 5 with the fixed64 wire type, and eight bytes follow
        // as that type demands. The encoding is complete, so it is the type that gets it refused.
        // fromHex skips the space.
        QTest::newRow("fixed64-field") << QByteArray::fromHex("2901020304050607 08");
    }

    void decodeRefuses()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!Message::decode(bytes));
    }

    void fetchesFolderByteForByte()
    {
        QTemporaryDir dir;
        const QString site = dir.filePath(u"site"_s);
        const QByteArray big = randomBytes(700'000, 7); // several chunks and a second level
        QVERIFY(writeFiles(site, {{u"index.html"_s, "<h1>hello</h1>"}, {u"media/big.bin"_s, big}, {u"empty.txt"_s, {}}}));

        MemoryHub hub;
        // Small turns and replies: the server sends the wantlist over many turns and messages.
        Engine::Limits small;
        small.blocksPerTurn = 2;
        small.replyBytes = 100'000;
        Node a(hub, "A", dir.path(), small);
        Node b(hub, "B", dir.path());
        hub.connect("A", "B");
        DirectoryImporter importer(a.store, ImportOptions{1, false, false});
        const auto root = importer.add(QFile::encodeName(site));
        QVERIFY(root);
        QVERIFY(a.store.syncAll());

        // Garbage from B first: it costs B that message, and A goes on serving it.
        QVERIFY(a.network.receive("B", ProtocolV120, "\xff\xff\xff garbage").has_value() == false);

        DagFetcher fetcher(b.store, b.engine, nullptr);
        const auto fetched = fetcher.fetch(root->cid, in(std::chrono::seconds(20)));
        QVERIFY2(fetched, qPrintable(fetched ? QString() : fetched.error().message));
        QVERIFY(UnixFsReader(b.store).checkComplete(root->cid));
        const UnixFsReader reader(b.store);
        const auto bigCid = reader.walk(root->cid, {"media", "big.bin"});
        QVERIFY(bigCid);
        QCOMPARE(readAll(b.store, *bigCid), big);
        QCOMPARE(readAll(b.store, *reader.walk(root->cid, {"index.html"})), "<h1>hello</h1>"_ba);
        // Equal counts show that B stored no blocks beyond those of the folder, which
        // checkComplete alone would not notice.
        QCOMPARE(a.store.all().size(), b.store.all().size());
        QTRY_VERIFY(a.engine.stats("B").blocksSent >= std::uint64_t(a.store.all().size())); // counted once sent
    }

    void keepsOnlyWantedBlocksThatMatchTheirHash()
    {
        QTemporaryDir dir;
        MemoryHub hub;
        Node b(hub, "B", dir.path());
        const Cid wanted = Cid::forBlock(1, Codec::Raw, "the real bytes");
        const Cid unasked = Cid::forBlock(1, Codec::Raw, "nobody asked");
        // A liar: answers every want with other bytes under the wanted block's prefix, and
        // adds a block nobody asked for.
        MemoryNetwork &liar = hub.add("L");
        liar.setHandler(ProtocolV120, [&](const QByteArray &from, const QByteArray &bytes) {
            const auto message = Message::decode(bytes);
            // Cancels go unanswered, so the reply is sent for real requests only.
            if (message && !message->wants.isEmpty() && !message->wants.first().cancel) {
                Message reply;
                // The wire carries just the prefix of wanted, so B hashes "forged bytes" to some
                // other identifier. Neither block then matches what B asked for.
                reply.blocks = {{wanted, "forged bytes"}, {unasked, "nobody asked"}};
                liar.send({from, {}}, ProtocolV120, reply.encode(), in(std::chrono::seconds(1)));
            }
            return std::nullopt;
        });
        hub.connect("B", "L");
        const auto fetched = b.engine.fetch({wanted}, {}, in(std::chrono::milliseconds(400)));
        QVERIFY(!fetched);
        // Pins the exact wording, so changing the error text breaks this test.
        QCOMPARE(fetched.error().message, u"ipld: could not find "_s + wanted.toString());
        QVERIFY(!b.store.has(wanted));
        QVERIFY(!b.store.has(unasked));
        // Catches what the two checks above would miss: the forged bytes stored under their own
        // hash.
        QVERIFY(b.store.all().isEmpty());
    }

    void failsEarlyWhenNoPeerHasTheBlock()
    {
        QTemporaryDir dir;
        MemoryHub hub;
        Node a(hub, "A", dir.path());
        Node b(hub, "B", dir.path());
        hub.connect("A", "B");
        const Cid missing = Cid::forBlock(1, Codec::Raw, "missing");
        const auto started = Clock::now();
        // The deadline is 20 seconds but the answer must come within 5, so the fetch has to end on
        // A's don't-have and not by running out of time.
        const auto fetched = b.engine.fetch({missing}, {}, in(std::chrono::seconds(20)));
        QVERIFY(!fetched);
        QCOMPARE(fetched.error().code, Vorlet::ErrorCode::NotFound);
        QVERIFY(Clock::now() - started < std::chrono::seconds(5));

        // With nobody to ask there is nothing to wait for.
        Node lonely(hub, "C", dir.path());
        QCOMPARE(lonely.engine.fetch({missing}, {}, in(std::chrono::seconds(20))).error().code,
                 Vorlet::ErrorCode::NotFound);
    }

    // A peer that connects while a fetch waits is sent its wants too.
    void asksPeersThatConnectLater()
    {
        QTemporaryDir dir;
        MemoryHub hub;
        Node b(hub, "B", dir.path());
        Node holder(hub, "H", dir.path());
        // Without a connected peer the fetch would fail at once with NotFound, as the lonely node
        // above shows. This one keeps it waiting until the holder connects.
        Listener quiet(hub, "Q", ProtocolV120); // asked first; never answers
        hub.connect("B", "Q");
        const QByteArray bytes = "held by a late peer";
        const Cid cid = Cid::forBlock(1, Codec::Raw, bytes);
        QVERIFY(holder.store.put(cid, bytes));
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            hub.connect("B", "H");
        });
        const auto fetched = b.engine.fetch({cid}, {}, in(std::chrono::seconds(5)));
        // Join before any check: a failing QVERIFY returns from the function, and destroying a
        // thread that is still joinable ends the whole program.
        later.join();
        QVERIFY2(fetched, qPrintable(fetched ? QString() : fetched.error().message));
        QCOMPARE(b.store.get(cid).value_or(QByteArray()), bytes);
    }

    // A peer that asks and never reads holds up one sender for a while, and then its queue is
    // dropped: the others are served as if it were not there.
    void aPeerThatDoesNotReadHoldsUpNoOthers()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"big.bin"_s);
        QVERIFY(writeFiles(dir.path(), {{u"big.bin"_s, randomBytes(3'000'000, 9)}}));
        MemoryHub hub;
        Node a(hub, "A", dir.path());
        Node b(hub, "B", dir.path());
        Listener slow(hub, "S", ProtocolV120);
        hub.silence("S");
        hub.connect("A", "S");
        hub.connect("A", "B");
        DirectoryImporter importer(a.store, ImportOptions{1, false, false});
        const auto root = importer.add(QFile::encodeName(file));
        QVERIFY(root);
        QVERIFY(a.store.syncAll());
        // Each ask names a different block that A lacks and wants a don't-have back, so replies to
        // S pile up while S reads nothing.
        for (int i = 0; i < 40; ++i) {
            Message ask;
            ask.wants = {{Cid::forBlock(1, Codec::Raw, QByteArray::number(i)), 1, false, WantType::Have, true}};
            a.network.receive("S", ProtocolV120, ask.encode());
        }
        const auto started = Clock::now();
        DagFetcher fetcher(b.store, b.engine, nullptr);
        const auto fetched = fetcher.fetch(root->cid, in(std::chrono::seconds(8)));
        QVERIFY2(fetched, qPrintable(fetched ? QString() : fetched.error().message));
        // Well under the 8 second deadline, so a fetch that succeeds only after waiting on S still
        // fails the test.
        QVERIFY(Clock::now() - started < std::chrono::seconds(3));
        QVERIFY(UnixFsReader(b.store).checkComplete(root->cid));
    }

    void passesOnBlocksThatArriveLater()
    {
        QTemporaryDir dir;
        MemoryHub hub;
        Node a(hub, "A", dir.path());
        Node holder(hub, "H", dir.path());
        Listener waiting(hub, "W", ProtocolV120);
        hub.connect("A", "H");
        hub.connect("A", "W");
        const QByteArray bytes = "arrives later";
        const Cid cid = Cid::forBlock(1, Codec::Raw, bytes);
        QVERIFY(holder.store.put(cid, bytes));

        Message want;
        want.wants = {{cid, 1, false, WantType::Block, true}};
        a.network.receive("W", ProtocolV120, want.encode());
        // Wait for this reply before A fetches. Otherwise the block could arrive before W has been
        // told no, and the later delivery would not be what is tested.
        QTRY_COMPARE(waiting.messages().size(), 1); // the don't-have
        // Having answered don't-have, A still remembers the want; that is what lets it pass the
        // block on later.
        QCOMPARE(a.engine.stats("W").wants, 1);

        QVERIFY(a.engine.fetch({cid}, {}, in(std::chrono::seconds(10))));
        // Besides A's own wants (W is connected, so it is asked too), the block is passed on.
        auto passedOn = [&] {
            for (const QByteArray &bytes : waiting.messages()) {
                const auto message = Message::decode(bytes);
                if (message && message->blocks.size() == 1)
                    return message->blocks.first().data;
            }
            return QByteArray();
        };
        QTRY_COMPARE(passedOn(), bytes);
        QCOMPARE(a.engine.stats("W").wants, 0);
    }

    void boundsWhatItRemembersOfPeers()
    {
        QTemporaryDir dir;
        MemoryHub hub;
        Engine::Limits limits;
        limits.wantsPerPeer = 10;
        limits.peers = 3;
        Node a(hub, "A", dir.path(), limits);
        Message wants;
        for (int i = 0; i < 50; ++i)
            wants.wants.append({Cid::forBlock(1, Codec::Raw, QByteArray::number(i))});
        // These peers never joined the hub: receive takes the sender's name as given. Each sends
        // 50 wants, of which 10 are kept, and with room for three peers P3, P4 and P5 remain. The
        // checks below don't poll, so the ledger must be up to date when receive returns.
        for (const QByteArray peer : {"P1", "P2", "P3", "P4", "P5"})
            a.network.receive(peer, ProtocolV120, wants.encode());
        QCOMPARE(a.engine.ledgerCount(), 3);
        QCOMPARE(a.engine.stats("P5").wants, 10);
        // A peer that has been forgotten reads as one with no wants.
        QCOMPARE(a.engine.stats("P1").wants, 0); // the longest idle was let go

        // A full wantlist replaces what was remembered; a cancel takes one want back.
        Message full;
        // The flag makes the 10 remembered wants give way to these 2; the cancel that follows
        // leaves 1.
        full.fullWantlist = true;
        full.wants = {wants.wants[0], wants.wants[1]};
        a.network.receive("P5", ProtocolV120, full.encode());
        QCOMPARE(a.engine.stats("P5").wants, 2);
        Message cancel;
        cancel.wants = {{wants.wants[0].cid, 1, true}};
        a.network.receive("P5", ProtocolV120, cancel.encode());
        QCOMPARE(a.engine.stats("P5").wants, 1);
    }

    void answersEachProtocolInItsOwnForm_data()
    {
        QTest::addColumn<QByteArray>("protocol");
        QTest::addColumn<bool>("legacy");
        QTest::newRow("1.2.0") << QByteArray(ProtocolV120) << false;
        QTest::newRow("1.1.0") << QByteArray(ProtocolV110) << false;
        QTest::newRow("1.0.0") << QByteArray(ProtocolV100) << true;
    }

    void answersEachProtocolInItsOwnForm()
    {
        QFETCH(QByteArray, protocol);
        QFETCH(bool, legacy);
        QTemporaryDir dir;
        MemoryHub hub;
        Node a(hub, "A", dir.path());
        Listener peer(hub, "P", protocol);
        hub.connect("A", "P");
        const QByteArray bytes = "served";
        const Cid cid = Cid::forBlock(0, Codec::DagPb, bytes);
        QVERIFY(a.store.put(cid, bytes));
        Message want;
        // One want for a block A has and one for a block it lacks. In the legacy encoding both
        // turn into plain block requests, and the absent one gets no answer because 1.0.0 has no
        // don't-have.
        want.wants = {{cid, 1, false, WantType::Have, true},
                      {Cid::forBlock(1, Codec::Raw, "absent"), 1, false, WantType::Block, true}};
        a.network.receive("P", protocol, want.encode(legacy));
        QTRY_COMPARE(peer.messages().size(), 1);
        const QByteArray reply = peer.messages().first();
        const auto decoded = Message::decode(reply);
        QVERIFY(decoded);
        if (legacy) {
            // No haves on 1.0.0: the block itself, as a bare block.
            QCOMPARE(decoded->blocks.size(), 1);
            QCOMPARE(decoded->blocks.first().data, bytes);
            // 0x12 is 2 * 8 + 2, a length-delimited field 2. That is where bare blocks go, while
            // blocks with a prefix use field 3.
            QVERIFY(reply.startsWith('\x12'));
        } else {
            QCOMPARE(decoded->presences.size(), 2);
            // Presences come back in the order of the wants, so the index tells which want each
            // one answers.
            QCOMPARE(decoded->presences[0], (BlockPresence{cid, Presence::Have}));
            QCOMPARE(decoded->presences[1].type, Presence::DontHave);
            // A Have asks whether the block is there, so even these six bytes are not sent along.
            QVERIFY(decoded->blocks.isEmpty());
        }
    }
};

// Runs the tests without a window system. The include below brings in the meta-object code that
// Q_OBJECT needs for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestBitswap)
#include "tst_bitswap.moc"
