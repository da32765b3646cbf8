/*
 * Follows a name through a scripted chain to its resolver and records. A lookup first asks the
 * registry contract for the resolver of the name's node, then calls that resolver, so a test files
 * one reply for the registry and one for each record before it asks. The chain stub belongs to the
 * test object and keeps its replies from one test to the next, which is why each test uses names
 * of its own. Operations on a resolver object report errors, while the shortcuts on Namewell fold
 * failure and absence into an empty optional. Histories combine a log search with a block request
 * for each usable event.
 */
#include "chainstub.h"

#include <Namewell/blockstub.h>
#include <Namewell/ethereumapi.h>
#include <Namewell/namehash.h>
#include <Namewell/namewell.h>

#include <QCoroTask>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Namewell;
using Kind = NameError::Kind;


// Builds the call data under which a test files its reply, so it has to equal what the client
// sends digit for digit. A word is 64 hex digits: 62 zeros and "40" give the offset 64, which is
// the size of the two words before the string, and the key's 12 digits need 52 zeros to fill the
// last word.
static QString avatarCallData(const QString &name)
{
    // selector, node, offset 64, length 6, "avatar" padded to a word
    return u"0x59d1d43c"_s + ChainStub::node(name) + QString(62, u'0') + u"40"_s + QString(62, u'0') + u"06"_s
           + u"617661746172"_s + QString(52, u'0');
}

class TestResolver final : public QObject
{
    Q_OBJECT

private:
    ChainStub m_chain;
    // Builds a new entry point with its own API client on each call, so consecutive lookups share
    // nothing but the chain stub. The two other arguments can be null because these tests go
    // through the Ethereum API alone.
    Namewell entry() const
    {
        return Namewell(std::make_shared<EthereumAPI>(QUrl(m_chain.url())), nullptr, nullptr);
    }
    // Files the registry's answer for the name. It has to run before any lookup meant to reach the
    // resolver, since an unfiled call gets the stub's default "0x" and the name then has no
    // resolver.
    void giveResolver(const QString &name)
    {
        m_chain.setCall(ChainStub::registry, u"0x0178b8bf"_s + ChainStub::node(name), ChainStub::addressWord(ChainStub::resolverAddress));
    }
    // Builds log entries from pairs of data and block number. A null QString leaves the member out
    // altogether, while an empty but non-null one would be kept as an empty string.
    static QJsonArray logs(const QList<std::pair<QString, QString>> &entries)
    {
        QJsonArray out;
        for (const auto &[data, block] : entries) {
            QJsonObject log{{u"transactionHash"_s, u"0xaa"_s}, {u"address"_s, ChainStub::resolverAddress}, {u"removed"_s, false}};
            if (!data.isNull())
                log.insert(u"data"_s, data);
            if (!block.isNull())
                log.insert(u"blockNumber"_s, block);
            out.append(log);
        }
        return out;
    }

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void resolverLookup()
    {
        // The reply is filed under the lower-case name and looked up in mixed case, so it is found
        // only if the name is folded before hashing.
        giveResolver(u"vorlet.eth"_s);
        const auto resolver = QCoro::waitFor(entry().resolver(u"Vorlet.ETH"_s));
        // The outer layer says whether the lookup went through, the inner one whether the name has
        // a resolver.
        QVERIFY(resolver && *resolver);
        QCOMPARE((*resolver)->namehash(), namehash(u"vorlet.eth"_s));
        // hex() gives mixed-case digits without a prefix, so the case is folded and "0x" is cut
        // from the expected text.
        QCOMPARE((*resolver)->resolver().address().hex().toLower(), ChainStub::resolverAddress.mid(2));
        // The lookup ends with the registry call, so the last recorded request is the one to
        // inspect.
        const QJsonObject call = QJsonDocument::fromJson(m_chain.requests().last().body).object();
        QCOMPARE(call.value(u"method"_s).toString(), u"eth_call"_s);
        QCOMPARE(call.value(u"params"_s).toArray(),
                 (QJsonArray{QJsonObject{{u"to"_s, ChainStub::registry}, {u"data"_s, QString(u"0x0178b8bf"_s + ChainStub::node(u"vorlet.eth"_s))}},
                             u"latest"_s}));
    }

    void noResolverIsNothing_data()
    {
        QTest::addColumn<QString>("reply"); // empty: the default "0x"
        // A registry without an entry answers with a zero address, an address without code answers
        // with "0x", and a reply shorter than a word cannot hold an address. All three mean no
        // resolver, not an error.
        QTest::newRow("zero-word") << u"0x"_s + QString(64, u'0');
        QTest::newRow("no-code") << QString();
        QTest::newRow("short-word") << u"0x1234"_s;
    }

    void noResolverIsNothing()
    {
        QFETCH(QString, reply);
        // The row's tag is part of the name because replies filed for one row are still in the
        // stub when the next one runs.
        const QString name = u"nobody-%1.eth"_s.arg(QString::fromLatin1(QTest::currentDataTag()));
        if (!reply.isEmpty())
            m_chain.setCall(ChainStub::registry, u"0x0178b8bf"_s + ChainStub::node(name), reply);
        const auto resolver = QCoro::waitFor(entry().resolver(name));
        QVERIFY(resolver);
        QVERIFY(!*resolver);
        QVERIFY(!QCoro::waitFor(entry().contenthash(name)));
    }

    void revertIsAnError()
    {
        const QString name = u"broken.eth"_s;
        // A revert differs from an empty answer: the lookup itself fails, and the node's error
        // object is kept in the NameError. The addr shortcut further down drops that detail and
        // returns nothing.
        m_chain.setCallError(ChainStub::registry, u"0x0178b8bf"_s + ChainStub::node(name), ChainStub::revert());
        const auto resolver = QCoro::waitFor(entry().resolver(name));
        QVERIFY(!resolver);
        QCOMPARE(resolver.error().kind, Kind::Ethereum);
        QCOMPARE(resolver.error().error.toObject().value(u"message"_s).toString(), u"execution reverted"_s);
        QVERIFY(!QCoro::waitFor(entry().addr(name)));

        // A resolver whose own calls revert: the record operation fails, the shortcut gives nothing.
        const QString reverting = u"reverting.eth"_s;
        giveResolver(reverting);
        m_chain.setCallError(ChainStub::resolverAddress, u"0xbc1c58d1"_s + ChainStub::node(reverting), ChainStub::revert());
        const auto found = QCoro::waitFor(entry().resolver(reverting));
        // The registry call succeeds here, so the failure below can come only from the resolver's
        // own call.
        QVERIFY(found && *found);
        const auto contenthash = QCoro::waitFor((*found)->contenthash());
        QVERIFY(!contenthash);
        QCOMPARE(contenthash.error().kind, Kind::Ethereum);
        QVERIFY(!QCoro::waitFor(entry().contenthash(reverting)));
    }

    void records()
    {
        const QString name = u"records.eth"_s;
        giveResolver(name);
        // The first 24 digits of an address word are not looked at.
        m_chain.setCall(ChainStub::resolverAddress, u"0x3b3b57de"_s + ChainStub::node(name),
                        QString(u"0x"_s + QString(24, u'f') + ChainStub::owner.mid(2)));
        m_chain.setCall(ChainStub::resolverAddress, avatarCallData(name), ChainStub::bytesReply("https://img.example/a.png"));
        // Same layout as in avatarCallData with a key of five bytes: 10 digits and 54 zeros make
        // up the word. The reply is an empty string, which the lookup must treat as no record.
        m_chain.setCall(ChainStub::resolverAddress, u"0x59d1d43c"_s + ChainStub::node(name) + QString(62, u'0') + u"40"_s
                                             + QString(62, u'0') + u"05"_s + u"656d61696c"_s + QString(54, u'0'),
                        ChainStub::bytesReply(""));
        // These bytes have to come back in two forms: as an ipfs link from contenthash, and
        // unchanged from rawContenthash.
        const QByteArray ipfs = QByteArray::fromHex(
            "e3010170122029f2d17be6139079dc48696d1f582a8530eb9805b561eda517e22a892c7e3f1f");
        m_chain.setCall(ChainStub::resolverAddress, u"0xbc1c58d1"_s + ChainStub::node(name), ChainStub::bytesReply(ipfs));

        const Namewell nw = entry();
        // The comparison is case-sensitive, so it also checks the mixed-case checksum spelling
        // that hex() produces.
        QCOMPARE(QCoro::waitFor(nw.addr(name)).value().hex(), u"d8dA6BF26964aF9D7eEd9e03E53415D37aA96045"_s);
        QCOMPARE(QCoro::waitFor(nw.text(name, u"avatar"_s)), std::optional(u"https://img.example/a.png"_s));
        QCOMPARE(QCoro::waitFor(nw.text(name, u"email"_s)), std::optional<QString>()); // empty record
        QCOMPARE(QCoro::waitFor(nw.contenthash(name)),
                 std::optional(u"ipfs://QmRAQB6YaCyidP37UdDnjFY5vQuiBrcqdyoW1CuDgwxkD4"_s));
        const auto resolver = QCoro::waitFor(nw.resolver(name));
        QCOMPARE(QCoro::waitFor((*resolver)->rawContenthash()).value(), std::optional(ipfs));
    }

    void copiesResolveIndependentlyAtOnce()
    {
        const QString name = u"twice.eth"_s;
        giveResolver(name);
        m_chain.setCall(ChainStub::resolverAddress, u"0x3b3b57de"_s + ChainStub::node(name),
                        ChainStub::addressWord(ChainStub::owner));
        const Namewell first = entry();
        const Namewell second = first;
        // Both lookups are in flight before either is awaited.
        auto a = first.addr(name);
        auto b = second.addr(name);
        // QCoro tasks can be moved but not copied. Waiting for the first one runs the event loop,
        // which lets the second make progress too.
        const std::optional<Address> fromFirst = QCoro::waitFor(std::move(a));
        const std::optional<Address> fromSecond = QCoro::waitFor(std::move(b));
        QVERIFY(fromFirst);
        QCOMPARE(fromFirst, fromSecond);
    }

    void reverseName()
    {
        // The reverse record sits under the address digits without "0x", followed by
        // ".addr.reverse", and is resolved like any other name.
        const QString reverse = ChainStub::owner.mid(2) + u".addr.reverse"_s;
        giveResolver(reverse);
        m_chain.setCall(ChainStub::resolverAddress, u"0x691f3431"_s + ChainStub::node(reverse), ChainStub::bytesReply("records.eth"));
        // Upper-case digits and the prefix are folded away before hashing.
        QCOMPARE(QCoro::waitFor(entry().name(u"0xD8DA6BF26964AF9D7EED9E03E53415D37AA96045"_s)),
                 std::optional(u"records.eth"_s));
        // No resolver was filed for this address's reverse name, so the lookup ends at the
        // registry with nothing.
        QCOMPARE(QCoro::waitFor(entry().name(u"0x1111111111111111111111111111111111111111"_s)),
                 std::optional<QString>());
        // Bytes that are not UTF-8 are no name.
        const QString bad = u"2222222222222222222222222222222222222222.addr.reverse"_s;
        giveResolver(bad);
        m_chain.setCall(ChainStub::resolverAddress, u"0x691f3431"_s + ChainStub::node(bad), ChainStub::bytesReply("\xff\xfe"));
        // The address is passed without its prefix here, which is accepted as well.
        QCOMPARE(QCoro::waitFor(entry().name(u"2222222222222222222222222222222222222222"_s)),
                 std::optional<QString>());
    }

    void addrHistoryNewestFirst()
    {
        const QString name = u"history.eth"_s;
        giveResolver(name);
        const QString a1 = u"0x"_s + ChainStub::word(u"1111111111111111111111111111111111111111"_s);
        const QString a2 = u"0x"_s + ChainStub::word(u"2222222222222222222222222222222222222222"_s);
        const QString a3 = u"0x"_s + ChainStub::word(u"3333333333333333333333333333333333333333"_s);
        const QString a4 = u"0x"_s + ChainStub::word(u"4444444444444444444444444444444444444444"_s);
        const QString topic = u"0x52d7d861f09ab3d26239d492e8968629f95e9e318cf0b73bfddc441522a15fd2"_s;
        // Seven logs go in out of block order and four come out. Bad hex, missing data and a
        // missing block number each drop just their own entry, without failing the search.
        m_chain.setLogs(topic, logs({{a1, u"0x10"_s},
                                     {u"0x"_s + QString(24, u'0') + u"zz"_s + QString(38, u'1'), u"0x11"_s}, // bad hex
                                     {a3, u"0x30"_s},
                                     {a2, u"0x20"_s},
                                     {a4, u"0x20"_s}, // same block as a2: kept after it
                                     {QString(), u"0x40"_s},
                                     {a4, QString()}}));
        m_chain.setBlockTime(u"0x10"_s, 1000);
        m_chain.setBlockTime(u"0x20"_s, 2000);
        m_chain.setBlockTime(u"0x30"_s, 3000);
        const auto resolver = QCoro::waitFor(entry().resolver(name));
        // Counted after the resolver lookup, so that the registry call does not enter the
        // difference below.
        const qsizetype before = m_chain.requests().size();
        const auto history = QCoro::waitFor((*resolver)->searchAddrHistory());
        QVERIFY(history);
        QStringList order;
        // Each event is reduced to the first digit of its address and its block time, for example
        // "3@3000". That makes order and pairing visible in one comparison.
        for (const AddrHistory &h : *history)
            order << h.addr.hex().left(1) + u'@' + QString::number(h.date.toSecsSinceEpoch());
        QCOMPARE(order, (QStringList{u"3@3000"_s, u"2@2000"_s, u"4@2000"_s, u"1@1000"_s}));
        // Four usable events make 1 + 4 = 5 requests; block 0x20 is asked for twice, once for each
        // event in it.
        QCOMPARE(m_chain.requests().size() - before, 5); // one log search, one block per usable event
        const QJsonObject logQuery = QJsonDocument::fromJson(m_chain.requests().at(before).body).object();
        // The request at index before is the log search itself. Its second topic is the name's
        // node, which narrows the search to this name, since one resolver can serve many.
        QCOMPARE(logQuery.value(u"params"_s).toArray(),
                 (QJsonArray{QJsonObject{{u"address"_s, ChainStub::resolverAddress},
                                         {u"topics"_s, QJsonArray{topic, QString(u"0x"_s + ChainStub::node(name))}},
                                         {u"fromBlock"_s, u"earliest"_s},
                                         {u"toBlock"_s, u"latest"_s}}}));
        const auto latest = QCoro::waitFor(entry().latestAddrChange(name));
        QVERIFY(latest);
        QCOMPARE(latest->date.toSecsSinceEpoch(), 3000);

        // A block that cannot be had fails the whole search.
        m_chain.setBlock(u"0x20"_s, QJsonObject{{u"error"_s, ChainStub::revert()}});
        const auto failed = QCoro::waitFor((*resolver)->searchAddrHistory());
        QVERIFY(!failed);
        QCOMPARE(failed.error().kind, Kind::Ethereum);
        QVERIFY(!QCoro::waitFor(entry().latestAddrChange(name)));
    }

    void contenthashHistory()
    {
        const QString name = u"pages.eth"_s;
        giveResolver(name);
        const QByteArray ipfs = QByteArray::fromHex(
            "e3010170122029f2d17be6139079dc48696d1f582a8530eb9805b561eda517e22a892c7e3f1f");
        const QString topic = u"0xe379c1624ed7e714cc0937528a32359d69d5281337765313dba4e081b72d7578"_s;
        // Three payloads of two words, 64 bytes each, that point outside themselves. The first has
        // offset 0x1000, far past the end. The second has the largest signed 64-bit offset, where
        // adding even one more byte would overflow. The third has a valid offset of 32 and a
        // length just as large. The decoder's bounds check has to hold for all of them.
        const QString pastEnd = u"0x"_s + ChainStub::word(u"1000"_s) + ChainStub::word(u"0"_s);
        const QString hugeOffset = u"0x"_s + ChainStub::word(u"7fffffffffffffff"_s) + ChainStub::word(u"0"_s);
        const QString hugeLength = u"0x"_s + ChainStub::word(u"20"_s) + ChainStub::word(u"7fffffffffffffff"_s);
        // Three of the five entries are malformed and dropped. The empty one is kept, because
        // setting an empty content hash is a real change.
        m_chain.setLogs(topic, logs({{ChainStub::bytesReply(ipfs), u"0x50"_s},
                                     {ChainStub::bytesReply(""), u"0x60"_s},
                                     {pastEnd, u"0x50"_s},
                                     {hugeOffset, u"0x50"_s},
                                     {hugeLength, u"0x50"_s}}));
        m_chain.setBlockTime(u"0x50"_s, 5000);
        m_chain.setBlockTime(u"0x60"_s, 6000);
        const auto resolver = QCoro::waitFor(entry().resolver(name));
        const auto history = QCoro::waitFor((*resolver)->searchContenthashHistory());
        QVERIFY(history);
        QCOMPARE(history->size(), 2);
        QCOMPARE(history->at(0).date.toSecsSinceEpoch(), 6000);
        QVERIFY(!history->at(0).contenthash); // cleared record
        QCOMPARE(history->at(1).contenthash, std::optional(u"ipfs://QmRAQB6YaCyidP37UdDnjFY5vQuiBrcqdyoW1CuDgwxkD4"_s));
        // The latest change is the clearing at 6000. It has to be reported as an event without a
        // hash, not passed over for the older link at 5000.
        QVERIFY(!QCoro::waitFor(entry().latestContenthashChange(name))->contenthash);
    }

    void logQueryFailures_data()
    {
        QTest::addColumn<QJsonValue>("result");
        QTest::addColumn<int>("kind");
        // A result that is not an array fails the search as a whole, as does an entry lacking
        // required members. This differs from bad data in a single entry, which
        // addrHistoryNewestFirst shows being skipped.
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << int(Kind::Contract);
        QTest::newRow("no-transaction-hash") << QJsonValue(QJsonArray{QJsonObject{{u"data"_s, u"0x"_s}}})
                                            << int(Kind::Contract);
        QTest::newRow("bad-address") << QJsonValue(QJsonArray{QJsonObject{{u"transactionHash"_s, u"0x1"_s},
                                                                          {u"address"_s, u"0x12"_s}}})
                                     << int(Kind::NotHexString);
    }

    void logQueryFailures()
    {
        QFETCH(QJsonValue, result);
        QFETCH(int, kind);
        const QString name = u"logs-%1.eth"_s.arg(QString::fromLatin1(QTest::currentDataTag()));
        giveResolver(name);
        m_chain.setLogs(u"0x52d7d861f09ab3d26239d492e8968629f95e9e318cf0b73bfddc441522a15fd2"_s, result);
        const auto resolver = QCoro::waitFor(entry().resolver(name));
        const auto history = QCoro::waitFor((*resolver)->searchAddrHistory());
        QVERIFY(!history);
        QCOMPARE(int(history.error().kind), kind);
        // The same resolver object is asked again after an empty list replaces the bad reply. The
        // earlier failure does not stick to it, and no logs at all is a success with zero entries.
        m_chain.setLogs(u"0x52d7d861f09ab3d26239d492e8968629f95e9e318cf0b73bfddc441522a15fd2"_s, QJsonArray());
        QCOMPARE(QCoro::waitFor((*resolver)->searchAddrHistory()).value().size(), 0);
    }

    void blocks_data()
    {
        QTest::addColumn<QJsonObject>("block");
        QTest::addColumn<qint64>("seconds"); // -1: ContractError
        // 0x10 is 16 seconds after the epoch. Quantities need both the prefix and at least one
        // digit, so "0x" and a bare "16" are refused instead of being read as 0 or 16.
        QTest::newRow("hex") << QJsonObject{{u"number"_s, u"0x1"_s}, {u"timestamp"_s, u"0x10"_s}} << qint64(16);
        QTest::newRow("prefix-only") << QJsonObject{{u"number"_s, u"0x1"_s}, {u"timestamp"_s, u"0x"_s}} << qint64(-1);
        QTest::newRow("decimal") << QJsonObject{{u"number"_s, u"0x1"_s}, {u"timestamp"_s, u"16"_s}} << qint64(-1);
        // The number is required even though the test reads just the date from the result.
        QTest::newRow("no-number") << QJsonObject{{u"timestamp"_s, u"0x10"_s}} << qint64(-1);
    }

    void blocks()
    {
        QFETCH(QJsonObject, block);
        QFETCH(qint64, seconds);
        const auto stub = BlockStub::fromJson(block);
        QCOMPARE(stub.has_value(), seconds >= 0);
        if (stub)
            QCOMPARE(stub->date.toSecsSinceEpoch(), seconds);
        else
            QCOMPARE(stub.error().kind, Kind::Contract);
    }
};

QTEST_GUILESS_MAIN(TestResolver)
#include "tst_resolver.moc"
