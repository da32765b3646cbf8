// Kademlia engines on an in-process message network: messages, the routing table, provider
// claims, lookups with time limits, and IPNS records put and got as the name system checks them.

#include "memorynetwork.h"

#include <dht/dhtengine.h>
#include <dht/ipnsvalidator.h>
#include <keys/ed25519key.h>
#include <formats/multiaddress.h>
#include <formats/protobuf.h>

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace IpfsNode;
using namespace IpfsNode::Dht;
using IpfsNode::Testing::MemoryHub;

namespace {

using Clock = std::chrono::steady_clock;

// Deadlines are absolute points on the steady clock, so a change of the wall clock can't stretch
// or shorten them. The time runs from the moment this is called, so each operation calls it afresh
// rather than reusing an earlier result.
Clock::time_point in(std::chrono::milliseconds ms)
{
    return Clock::now() + ms;
}

// The digits of i are hashed to get a 32-byte seed, so the same i gives the same key and id in
// every run. Tests can name a peer by number alone, and id-dependent results such as the spread
// over routing buckets are repeatable.
QByteArray peerId(int i)
{
    return Ed25519Key::fromSeed(sha256(QByteArray::number(i))).value().peerIdBytes();
}

// The address is derived from the id alone, so this also works for peers that were never added to
// a hub.
P2p::PeerInfo infoOf(const QByteArray &id)
{
    return {id, {MemoryHub::addressOf(id)}};
}

// A small DHT: every node bootstrapped from the first, which alone it is connected to.
struct Swarm
{
    // All engines exist and have their local address before the first bootstrap, so each node can
    // already be reached when another one asks it. The options are shared by every node and apply
    // to the bootstrapping here too, not just to the lookups a test makes later.
    explicit Swarm(int size, Engine::Options options = {})
    {
        for (int i = 0; i < size; ++i) {
            ids.append(peerId(i));
            engines.push_back(std::make_unique<Engine>(hub.add(ids.last()), options));
            engines.back()->setLocalAddresses({MemoryHub::addressOf(ids.last())});
        }
        // Starts at 1 because node 0 is the entry point and has nobody to join; it learns of the
        // others as they contact it. The joins run one after another, so node 1 meets a network of
        // one while the last node can hear of all before it.
        for (int i = 1; i < size; ++i)
            engines[size_t(i)]->bootstrap({infoOf(ids[0])}, in(std::chrono::seconds(10)));
        // A second round, so the first nodes learn of the later ones too.
        for (int i = 1; i < size; ++i)
            engines[size_t(i)]->bootstrap({}, in(std::chrono::seconds(10)));
    }
    Engine &operator[](int i) { return *engines[size_t(i)]; }

    // Declared before the engines and so destroyed after them: each engine is built on a network
    // that this hub handed out.
    MemoryHub hub;
    QList<QByteArray> ids;
    std::vector<std::unique_ptr<Engine>> engines;
};

// Makes a signed, encoded record whose lifetime counts from the present. Sequence and lifetime are
// separate parameters so that a test can set them against each other, as putsAndGetsNameRecords
// does.
QByteArray record(const Ed25519Key &key, const QByteArray &value, std::uint64_t sequence,
                  std::chrono::hours lifetime = std::chrono::hours(24))
{
    return IpnsRecord::create(key, value, RecordTime::now().plus(lifetime), sequence, 0).encode();
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot it is named after. Every test builds its own hub, swarm or store, so none depends on what
// an earlier one left behind.
class TestDht : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void messageRoundTrip()
    {
        Message message;
        message.type = MessageType::GetProviders;
        message.key = sha256Multihash("content");
        message.record = Record{"/ipns/x", "value", "2026-01-01T00:00:00Z"};
        // The two peer lists differ in both connection state and addresses, one peer having none,
        // so the comparison below fails if decoding mixes up the lists or loses either detail.
        message.closerPeers = {{{peerId(1), {"addr1", "addr2"}}, Connection::Connected}};
        message.providerPeers = {{{peerId(2), {}}, Connection::NotConnected}};
        QCOMPARE(Message::decode(message.encode()), message);

        // The type left out is PUT_VALUE, as proto3 writers leave it out.
        QByteArray put;
        Protobuf::appendBytes(put, 2, "/ipns/x");
        QCOMPARE(Message::decode(put)->type, MessageType::PutValue);
    }

    void decodeRefuses_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Each row is built field by field, since the encoder is not meant to produce such
        // messages. Every row has a single defect, so a failing row points to the check that let
        // it through.
        QByteArray unknownType;
        Protobuf::appendUint(unknownType, 1, 9);
        QTest::newRow("unknown-type") << unknownType;
        QByteArray emptyPeer;
        QByteArray peer;
        // Field 2 of a peer is an address and field 1 its id, so this peer has an address but no
        // id.
        Protobuf::appendBytes(peer, 2, "addr");
        Protobuf::appendBytes(emptyPeer, 8, peer);
        QTest::newRow("peer-without-id") << emptyPeer;
        QByteArray manyAddresses;
        Protobuf::appendBytes(manyAddresses, 1, peerId(1));
        // The loop includes the limit itself and so appends one address more than is allowed, the
        // smallest count that must be refused. The peer loop below does the same.
        for (int i = 0; i <= MaxAddressesPerPeer; ++i)
            Protobuf::appendBytes(manyAddresses, 2, "addr");
        QByteArray tooManyAddresses;
        Protobuf::appendBytes(tooManyAddresses, 8, manyAddresses);
        QTest::newRow("too-many-addresses") << tooManyAddresses;
        QByteArray onePeer;
        Protobuf::appendBytes(onePeer, 1, peerId(1));
        QByteArray tooManyPeers;
        for (int i = 0; i <= MaxPeersPerMessage; ++i)
            Protobuf::appendBytes(tooManyPeers, 9, onePeer);
        QTest::newRow("too-many-providers") << tooManyPeers;
        QByteArray recordAsNumber;
        Protobuf::appendUint(recordAsNumber, 3, 1);
        QTest::newRow("record-as-number") << recordAsNumber;
        // 12 is the tag of field 2 with a length-delimited value and 05 announces five bytes, but
        // only the three bytes 61 62 63 follow.
        QTest::newRow("truncated") << QByteArray::fromHex("1205616263");
        QByteArray huge;
        // The key alone fills the whole allowance, so its tag and length bytes push the message
        // over the limit.
        Protobuf::appendBytes(huge, 2, QByteArray(MaxMessageSize, 'k'));
        QTest::newRow("oversized") << huge;
    }

    void decodeRefuses()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!Message::decode(bytes));
    }

    // Of a peer's addresses, a few names and the addresses of an honest length are kept: each
    // name kept may cost DNS queries when the peer is dialled.
    void decodeKeepsFewNamesAndShortAddresses()
    {
        const QByteArray ip = *P2p::Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/4001"_s);
        QByteArray peer;
        Protobuf::appendBytes(peer, 1, peerId(1));
        Protobuf::appendBytes(peer, 2, ip);
        for (int i = 0; i < 20; ++i)
            Protobuf::appendBytes(peer, 2, *P2p::Multiaddress::fromText(u"/dnsaddr/n%1.example.test"_s.arg(i)));
        // An overlong address is dropped without refusing the message. It comes last, so if it
        // were kept it would show up in both the count and the last entry checked below.
        Protobuf::appendBytes(peer, 2, QByteArray(600, '\x04'));
        QByteArray bytes;
        Protobuf::appendBytes(bytes, 8, peer);
        const auto message = Message::decode(bytes);
        QVERIFY(message);
        const QList<QByteArray> kept = message->closerPeers.value(0).info.addresses;
        // The plain IP address doesn't count against the limit on names. Of the names n0 to n19
        // the first ones are kept in order; with n3 as the last, that makes four names and five
        // addresses in all.
        QCOMPARE(kept.size(), 1 + MaxNamedAddressesPerPeer);
        QCOMPARE(kept.first(), ip);
        QCOMPARE(kept.last(), *P2p::Multiaddress::fromText(u"/dnsaddr/n3.example.test"_s));
    }

    void routingTableKeepsTheClosest()
    {
        const QByteArray local = peerId(0);
        RoutingTable table(local);
        QList<QByteArray> added;
        int refused = 0;
        for (int i = 1; i <= 400; ++i) {
            if (table.add(infoOf(peerId(i))))
                added.append(peerId(i));
            else
                ++refused;
        }
        // Half of all ids share no leading bit with ours: that one bucket fills at k.
        QVERIFY(refused > 100);
        QCOMPARE(table.size(), added.size());
        QVERIFY(!table.add(infoOf(local)));

        const QByteArray target = kadKey("some key");
        // Sorts the accepted ids by the distance of their hashed keys to the target, giving an
        // independent answer to hold the table's own against. Only accepted peers are in the list,
        // since refused ones can't be returned.
        std::sort(added.begin(), added.end(), [&](const QByteArray &a, const QByteArray &b) {
            return closer(kadKey(a), kadKey(b), target);
        });
        const QList<P2p::PeerInfo> closest = table.closest(target, 20);
        QCOMPARE(closest.size(), 20);
        for (int i = 0; i < 20; ++i)
            QCOMPARE(closest[i].id, added[i]);

        table.remove(added[0]);
        QCOMPARE(table.closest(target, 1).first().id, added[1]);
        // f0 is 11110000 and f8 is 11111000: the first four bits agree and the fifth differs.
        QCOMPARE(commonPrefixLength(QByteArray::fromHex("f0"), QByteArray::fromHex("f8")), 4);
    }

    void providerClaimsExpireAndStayBounded()
    {
        // At most two keys, and three providers for each key.
        ProviderStore store(ProviderStore::Limits{2, 3});
        const auto now = ProviderStore::Clock::now();
        // All five claims carry the same time, so which ones are newest is decided by the order of
        // adding.
        for (int i = 0; i < 5; ++i)
            store.add("key", {peerId(i), {}}, now);
        QList<QByteArray> ids;
        for (const P2p::PeerInfo &peer : store.providers("key", now))
            ids.append(peer.id);
        QCOMPARE(ids, (QList<QByteArray>{peerId(2), peerId(3), peerId(4)})); // the newest three
        store.add("other", {peerId(1), {}}, now);
        store.add("third", {peerId(1), {}}, now);
        QCOMPARE(store.keyCount(), 2);
        // A claim made at now has already lapsed at exactly now plus Validity. Reading leaves it
        // out by itself, while expire is what brings the key count down to zero.
        QVERIFY(store.providers("key", now + ProviderStore::Validity).isEmpty());
        store.expire(now + ProviderStore::Validity);
        QCOMPARE(store.keyCount(), 0);

        // One peer's claims are bounded in number and in the addresses each keeps.
        ProviderStore::Limits limits;
        limits.claimsPerProvider = 2;
        ProviderStore perPeer(limits);
        P2p::PeerInfo greedy{peerId(9), {}};
        // The first address is 1000 bytes long and the other nine are single digits. The long one
        // must be passed over without using up a place, so the claim still fills to its limit from
        // the short ones.
        for (int i = 0; i < 10; ++i)
            greedy.addresses.append(i == 0 ? QByteArray(1000, 'a') : QByteArray::number(i));
        for (const QByteArray key : {"k1", "k2", "k3"})
            perPeer.add(key, greedy, now);
        QCOMPARE(perPeer.keyCount(), 2);
        // The peer is already at its limit of two claims, so a renewal counted as a new claim
        // would be refused or push out another. The renewed time also keeps k1 alive at now plus
        // Validity, when the original claim would have lapsed, and k2 must still be there
        // afterwards.
        perPeer.add("k1", greedy, now + std::chrono::hours(1)); // a renewal still counts once
        QCOMPARE(perPeer.providers("k1", now + ProviderStore::Validity).size(), 1);
        QVERIFY(perPeer.providers("k3", now).isEmpty());
        const QList<QByteArray> kept = perPeer.providers("k2", now).first().addresses;
        QCOMPARE(kept.size(), limits.addressesPerClaim);
        QVERIFY(!kept.contains(QByteArray(1000, 'a')));
    }

    void findsProvidersAcrossTheNetwork()
    {
        Swarm swarm(25);
        QVERIFY(swarm[24].routingTable().size() > 5);
        const Cid cid = Cid::forBlock(1, Codec::Raw, "a site");
        QVERIFY(swarm[7].provide(cid, in(std::chrono::seconds(10))));
        // Nodes 7 and 19 were never introduced to each other directly, so the claim has to be
        // found through the peers that hold it. The address returned is the one the swarm set as
        // node 7's local address.
        const QList<P2p::PeerInfo> found = swarm[19].findProviders(cid, 1, in(std::chrono::seconds(10)));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().id, swarm.ids[7]);
        QCOMPARE(found.first().addresses, QList<QByteArray>{MemoryHub::addressOf(swarm.ids[7])});
        // Nobody provides this one: the lookup ends when it runs out of peers, well in time.
        const auto started = Clock::now();
        QVERIFY(swarm[3].findProviders(Cid::forBlock(1, Codec::Raw, "nothing"), 1, in(std::chrono::seconds(20))).isEmpty());
        // The deadline is 20 seconds away, so finishing within 5 shows that the lookup ended by
        // itself and wasn't cut off.
        QVERIFY(Clock::now() - started < std::chrono::seconds(5));
    }

    void refusesClaimsForOtherPeers()
    {
        MemoryHub hub;
        Engine server(hub.add(peerId(0)));
        Testing::MemoryNetwork &claimant = hub.add(peerId(1));
        Message claim;
        claim.type = MessageType::AddProvider;
        claim.key = sha256Multihash("content");
        // The sender is peer 1, and its claim for peer 2 comes first. A server that took the first
        // entry, or gave up at a bad one, would fail the checks below.
        claim.providerPeers = {{infoOf(peerId(2)), Connection::NotConnected},
                               {infoOf(peerId(1)), Connection::NotConnected}};
        // The result is false although one of the two claims is stored, so the provider store has
        // to be looked at to see what was accepted.
        QVERIFY(!hub.find(peerId(0))->receive(claimant.localPeerId(), Protocol, claim.encode()));
        const QList<P2p::PeerInfo> providers = server.providerStore().providers(claim.key);
        QCOMPARE(providers.size(), 1);
        QCOMPARE(providers.first().id, peerId(1));
    }

    void putsAndGetsNameRecords()
    {
        Swarm swarm(20);
        const Ed25519Key key = Ed25519Key::generate();
        const QByteArray name = IpnsValidator::keyFor(key.peerIdBytes());
        const QByteArray first = record(key, "/ipfs/bafkreifirst", 0);
        QVERIFY(swarm[3].putValue(name, first, in(std::chrono::seconds(10))));
        QCOMPARE(swarm[16].getValue(name, in(std::chrono::seconds(10))).value(), first);

        // A newer sequence wins wherever it is read, even where the old one is kept.
        const QByteArray second = record(key, "/ipfs/bafkreisecond", 1, std::chrono::hours(1));
        QVERIFY(swarm[11].putValue(name, second, in(std::chrono::seconds(10))));
        QCOMPARE(swarm[16].getValue(name, in(std::chrono::seconds(10))).value(), second);
        QCOMPARE(swarm[5].getValue(name, in(std::chrono::seconds(10))).value(), second);

        // Records of other keys, tampered ones and unknown key types are refused.
        const QByteArray other = record(Ed25519Key::generate(), "/ipfs/bafkreiother", 5);
        QCOMPARE(swarm[2].putValue(name, other, in(std::chrono::seconds(5))).error().message,
                 u"record signature verification failed"_s);
        QVERIFY(!swarm[2].putValue("/pk/" + key.peerIdBytes(), first, in(std::chrono::seconds(5))));
        Message forged;
        forged.type = MessageType::PutValue;
        forged.key = name;
        forged.record = Record{name, other, {}};
        // Handing the message straight to each node skips the check putValue makes before sending,
        // so this tests the receiving side. The lookup that follows then confirms that the genuine
        // record is still the one found.
        for (const QByteArray &id : swarm.ids)
            QVERIFY(!swarm.hub.find(id)->receive(peerId(99), Protocol, forged.encode()));
        QCOMPARE(swarm[9].getValue(name, in(std::chrono::seconds(10))).value(), second);

        QCOMPARE(swarm[9].getValue(IpnsValidator::keyFor(peerId(77)), in(std::chrono::seconds(10))).error().message,
                 u"routing: not found"_s);
    }

    void lookupsKeepTheirDeadline()
    {
        Engine::Options options;
        options.queryTimeout = std::chrono::milliseconds(300);
        Swarm swarm(6, options);
        // Every other node stops answering: each query runs into its own limit, the lookup
        // into the caller's.
        for (int i = 1; i < 6; ++i)
            swarm.hub.silence(swarm.ids[i]);
        const auto started = Clock::now();
        swarm[0].findClosestPeers("key", in(std::chrono::milliseconds(800)));
        // The lookup may take up to 800 ms; the rest is slack for a slow machine.
        QVERIFY(Clock::now() - started < std::chrono::milliseconds(2000));
        // A peer that failed once keeps its place; one that fails again and again leaves.
        QCOMPARE(swarm[0].routingTable().size(), 5);
        // Counting starts at 1 because the lookup above was already the first failure. With a
        // limit of 3, for example, two more follow. Each lookup has to query all five peers within
        // its 800 ms for the table to end up empty.
        for (int lookup = 1; lookup < RoutingTable::MaxFailures; ++lookup)
            swarm[0].findClosestPeers("key", in(std::chrono::milliseconds(800)));
        QCOMPARE(swarm[0].routingTable().size(), 0);
    }

    // A third of the network stops answering after it was joined. A lookup asks several peers
    // at once and goes on past the silent ones long before their queries run out: it finds the
    // provider well within one query's time-out.
    void lookupsGoOnPastSilentPeers()
    {
        Engine::Options options;
        // Longer than both time limits checked below, so a lookup that waits for even one silent
        // peer's query to run out fails the test.
        options.queryTimeout = std::chrono::milliseconds(4000);
        options.stallAfter = std::chrono::milliseconds(200);
        Swarm swarm(24, options);
        const Cid cid = Cid::forBlock(1, Codec::Raw, "held by one");
        QVERIFY(swarm[20].provide(cid, in(std::chrono::seconds(10))));
        // Silenced after the claim was announced, so some of the peers holding it may be among
        // them. Node 0, the provider and both askers stay live.
        for (int i = 1; i <= 8; ++i)
            swarm.hub.silence(swarm.ids[i]);
        const auto started = Clock::now();
        const QList<P2p::PeerInfo> found = swarm[23].findProviders(cid, 1, in(std::chrono::seconds(20)));
        const auto took = Clock::now() - started;
        // value(0) gives an empty peer when nothing was found, so the comparison fails cleanly
        // instead of reading past the end of the list.
        QCOMPARE(found.value(0).id, swarm.ids[20]);
        QVERIFY2(took < std::chrono::milliseconds(2000),
                 qPrintable(u"%1 ms"_s.arg(std::chrono::duration_cast<std::chrono::milliseconds>(took).count())));
        // Nobody provides this one: the lookup ends once the live peers are asked.
        const auto again = Clock::now();
        QVERIFY(swarm[22].findProviders(Cid::forBlock(1, Codec::Raw, "nobody"), 1, in(std::chrono::seconds(20))).isEmpty());
        QVERIFY(Clock::now() - again < std::chrono::milliseconds(3000));
    }

    void clientModeAsksButDoesNotServe()
    {
        Swarm swarm(8);
        Engine::Options client;
        client.mode = Engine::Mode::Client;
        const QByteArray id = peerId(50);
        Engine engine(swarm.hub.add(id), client);
        // A client doesn't register the protocol on its network, so other nodes can't query it,
        // yet it can still send queries of its own.
        QVERIFY(!swarm.hub.find(id)->serves(Protocol));
        QVERIFY(engine.bootstrap({infoOf(swarm.ids[0])}, in(std::chrono::seconds(5))) > 0);
        const Cid cid = Cid::forBlock(1, Codec::Raw, "client content");
        // Announced after the client joined, so the client can only learn of the claim by asking
        // the swarm.
        QVERIFY(swarm[4].provide(cid, in(std::chrono::seconds(5))));
        QCOMPARE(engine.findProviders(cid, 1, in(std::chrono::seconds(5))).value(0).id, swarm.ids[4]);
    }
};

// These tests need a core application but no GUI. The moc output is included below because the
// class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDht)
#include "tst_dht.moc"
