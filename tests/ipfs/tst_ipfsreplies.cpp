/*
 * Checks which JSON replies of the node API, and which server information, decode into records and
 * which are refused. The table-driven test passes a record name and a raw body to one helper,
 * which parses the body and picks the decoder by that name. The other tests call the decoders
 * directly, to look at decoded values and at records written to JSON and read back. No node,
 * network or state shared between tests is involved.
 */
#include <ipfs/ipfsbandwidth.h>
#include <ipfs/ipfsid.h>
#include <ipfs/ipfspeers.h>
#include <ipfs/ipfspublished.h>
#include <ipfs/ipfsrepostate.h>
#include <ipfs/ipfsresolved.h>
#include <ipfs/ipfsversion.h>
#include <ipfs/replyfields.h>
#include <ipfs/serverinfo.h>

#include <QRegularExpression>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace Vorlet::Ipfs;

// Decodes a reply body as the named record; answers whether it decoded.
static bool decodes(const QString &record, const QByteArray &body)
{
    // Text that is no JSON object stops here, before a decoder is chosen, so such a row passes
    // whichever record it names.
    const auto json = ReplyFields::parseObject(body, "reply");
    if (!json)
        return false;
    // Built once, on the first body that parses, and reused by the later rows. The lambdas reduce
    // differently typed results to one bool, so that a single table can serve all of these
    // records.
    static const QHash<QString, std::function<bool(const QJsonObject &)>> decoders{
        {u"IPFSBandwidth"_s, [](const QJsonObject &j) { return ipfsBandwidthFromJson(j).has_value(); }},
        {u"IPFSRepoState"_s, [](const QJsonObject &j) { return ipfsRepoStateFromJson(j).has_value(); }},
        {u"IPFSID"_s, [](const QJsonObject &j) { return ipfsIdFromJson(j).has_value(); }},
        {u"IPFSVersion"_s, [](const QJsonObject &j) { return ipfsVersionFromJson(j).has_value(); }},
        {u"IPFSResolved"_s, [](const QJsonObject &j) { return ipfsResolvedFromJson(j).has_value(); }},
        {u"IPFSPeers"_s, [](const QJsonObject &j) { return ipfsPeersFromJson(j).has_value(); }},
        {u"IPFSPublished"_s, [](const QJsonObject &j) { return ipfsPublishedFromJson(j).has_value(); }},
        {u"ServerInfo"_s, [](const QJsonObject &j) { return serverInfoFromJson(j).has_value(); }},
    };
    // A name missing from the table yields an empty std::function, and calling that throws
    // std::bad_function_call. A new record therefore needs its entry above before a row can use
    // it.
    return decoders.value(record)(*json);
}

class TestIPFSReplies final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt forgets this setting when a test function ends, so it is made again before each one. A
    // decoder that logs a warning fails the test even when its result is right.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void decoding_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        const QString bw = u"IPFSBandwidth"_s;
        QTest::newRow("bw") << bw << R"({"TotalIn":10,"TotalOut":20,"RateIn":1.5,"RateOut":0.25})"_ba << true;
        // Rates are fractional numbers, yet a whole one such as 3 or 0 has to pass as well, since
        // JSON doesn't tell the two apart.
        QTest::newRow("bw-integer-rate") << bw << R"({"TotalIn":10,"TotalOut":20,"RateIn":3,"RateOut":0})"_ba << true;
        // Totals are whole byte counts: 1.5 is refused rather than rounded, and the next row's
        // "10" isn't converted from text.
        QTest::newRow("bw-fractional-total") << bw << R"({"TotalIn":1.5,"TotalOut":20,"RateIn":3,"RateOut":0})"_ba << false;
        QTest::newRow("bw-string-total") << bw << R"({"TotalIn":"10","TotalOut":20,"RateIn":3,"RateOut":0})"_ba << false;
        QTest::newRow("bw-missing-rate") << bw << R"({"TotalIn":10,"TotalOut":20,"RateIn":3})"_ba << false;
        QTest::newRow("not-json") << bw << "Error: api not running"_ba << false;
        QTest::newRow("json-array") << bw << "[1,2]"_ba << false;
        const QString repo = u"IPFSRepoState"_s;
        QTest::newRow("repo") << repo
                              << R"({"RepoSize":1,"StorageMax":2,"NumObjects":3,"RepoPath":"/r","Version":"fs-repo@12"})"_ba
                              << true;
        // The body of the row above less one key: a missing number makes the whole record fail
        // instead of reading as 0.
        QTest::newRow("repo-without-storage-max")
            << repo << R"({"RepoSize":1,"NumObjects":3,"RepoPath":"/r","Version":"fs-repo@12"})"_ba << false;
        // Keys the record doesn't know, here AgentVersion and Protocols, are passed over, so a
        // node that reports more still decodes.
        QTest::newRow("id-extra-keys") << u"IPFSID"_s
                                       << R"({"ID":"12D3","PublicKey":"CAES","Addresses":["/ip4/127.0.0.1/tcp/4001"],"AgentVersion":"x","Protocols":[]})"_ba
                                       << true;
        // A null list of addresses is accepted, whereas the ID in the next row is required.
        QTest::newRow("id-null-addresses") << u"IPFSID"_s << R"({"ID":"12D3","PublicKey":"CAES","Addresses":null})"_ba
                                           << true;
        QTest::newRow("id-without-id") << u"IPFSID"_s << R"({"PublicKey":"CAES","Addresses":[]})"_ba << false;
        QTest::newRow("version") << u"IPFSVersion"_s << R"({"Version":"0.15.0","Repo":"12","System":"amd64/linux"})"_ba
                                 << true;
        QTest::newRow("version-missing-system") << u"IPFSVersion"_s << R"({"Version":"0.15.0","Repo":"12"})"_ba << false;
        QTest::newRow("resolved") << u"IPFSResolved"_s << R"({"Path":"/ipfs/bafy"})"_ba << true;
        QTest::newRow("resolved-number") << u"IPFSResolved"_s << R"({"Path":5})"_ba << false;
        // Null, a missing key and a peer without an address are all valid answers. Only a Peers
        // value of the wrong type, as in "peers-not-list", is refused.
        QTest::newRow("peers-null") << u"IPFSPeers"_s << R"({"Peers":null})"_ba << true;
        QTest::newRow("peers-missing") << u"IPFSPeers"_s << "{}"_ba << true;
        QTest::newRow("peer-without-addr") << u"IPFSPeers"_s << R"({"Peers":[{"Peer":"12D3"}]})"_ba << true;
        QTest::newRow("peers-not-list") << u"IPFSPeers"_s << R"({"Peers":"none"})"_ba << false;
        QTest::newRow("published") << u"IPFSPublished"_s << R"({"Name":"k51","Value":"/ipfs/bafy"})"_ba << true;
        QTest::newRow("published-missing-value") << u"IPFSPublished"_s << R"({"Name":"k51"})"_ba << false;
        QTest::newRow("server-info")
            << u"ServerInfo"_s
            << R"({"hostName":"h","version":"1","ipfsPeerID":"p","ipfsVersion":"0.15.0","ipfsPeerCount":2})"_ba << true;
    }
    void decoding()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QCOMPARE(decodes(record, body), ok);
    }

    void peerCount_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("count");
        QTest::newRow("null") << R"({"Peers":null})"_ba << qint64(0);
        // The second peer is an empty object and still counts, so the count is that of the
        // entries, not of the known addresses.
        QTest::newRow("two") << R"({"Peers":[{"Addr":"/ip4/1.2.3.4/tcp/1"},{}]})"_ba << qint64(2);
    }
    void peerCount()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, count);
        // Both results are dereferenced unchecked, so each body in the table has to be an object
        // that decodes.
        const auto peers = ipfsPeersFromJson(*ReplyFields::parseObject(body, "peers"));
        QCOMPARE(peers->count(), count);
    }

    void peerWithoutAddressHasNone()
    {
        const auto peers = ipfsPeersFromJson(*ReplyFields::parseObject(R"({"Peers":[{}]})"_ba, "peers"));
        // A missing address stays distinguishable from an empty one: the field is nullopt, not an
        // empty string.
        QCOMPARE(peers->peers->at(0).addr, std::nullopt);
    }

    void recordsRoundTrip()
    {
        // The values differ from one another, so two fields swapped on the way out or in would
        // break the comparison. The rate of 0 also shows that a whole number comes back as a rate.
        const IPFSBandwidth bandwidth{123, 456, 7.5, 0};
        QCOMPARE(ipfsBandwidthFromJson(toJson(bandwidth)).value(), bandwidth);
        const ServerInfo info{u"host"_s, u"1.0"_s, u"12D3"_s, u"0.15.0"_s, 3};
        QCOMPARE(serverInfoFromJson(toJson(info)).value(), info);
        // QJsonObject::keys() returns sorted names, hence the alphabetical list rather than the
        // order of the fields. A renamed, added or dropped key fails here, which the round trip
        // alone would miss if both directions changed together.
        QCOMPARE(toJson(info).keys(), (QStringList{u"hostName"_s, u"ipfsPeerCount"_s, u"ipfsPeerID"_s,
                                                   u"ipfsVersion"_s, u"version"_s}));
        const IPFSRepoState repo{1, 2, 3, u"/r"_s, u"12"_s};
        QCOMPARE(ipfsRepoStateFromJson(toJson(repo)).value(), repo);
    }
};

QTEST_GUILESS_MAIN(TestIPFSReplies)
#include "tst_ipfsreplies.moc"
