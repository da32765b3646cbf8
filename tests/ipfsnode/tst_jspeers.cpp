// Our node among JavaScript IPFS peers from npm (helia, kad-dht, bitswap) on loopback: each side
// fetches what the other added, finds it as a provider and resolves the names it published.
// Skips when node or the packages (tests/ipfsnode/npm-peers.sh) are not there.

#include "jsscriptpeers.h"
#include "nodepeer.h"
#include "squatters.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString PackageFolder = QStringLiteral(VORLET_BINARY_DIR "/npm-libp2p");

bool havePackages()
{
    return !QStandardPaths::findExecutable(u"node"_s).isEmpty()
           && QFileInfo::exists(PackageFolder + u"/node_modules/helia/package.json"_s);
}

// The JavaScript peers: one node process, one JSON command and answer per line.
class JsPeers
{
public:
    // Identity keys of the types named, in order ("RSA", "secp256k1", "ECDSA"), else Ed25519.
    bool start(int count, QString *error, const QStringList &keyTypes = {})
    {
        if (!m_script.available()) {
            *error = u"the peer script did not start"_s;
            return false;
        }
        const QJsonObject started = ask({{u"op"_s, u"start"_s}, {u"count"_s, count},
                                         {u"keyTypes"_s, QJsonArray::fromStringList(keyTypes)}});
        *error = started[u"error"_s].toString();
        m_peers = started[u"peers"_s].toArray();
        return started[u"ok"_s].toBool();
    }
    QJsonObject ask(const QJsonObject &command, int timeoutMs = 60000) { return m_script.ask(command, timeoutMs); }
    QString id(int peer) const { return m_peers[peer][u"id"_s].toString(); }
    QString address(int peer) const { return m_peers[peer][u"addrs"_s][0].toString(); }
    qint64 processId() const { return m_script.processId(); }

private:
    JsScriptPeers m_script{u"exchange-peer.mjs"_s, QStringLiteral(VORLET_PEER_SCRIPT)};
    QJsonArray m_peers;
};

} // namespace

class TestJsPeers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exchangesWithJavaScriptPeers()
    {
        if (!havePackages())
            QSKIP("node or the npm exchange peers are not installed (tests/ipfsnode/npm-peers.sh)");
        JsPeers js;
        QString error;
        QVERIFY2(js.start(3, &error), qPrintable(error));

        // Our node's DHT starts from the first JavaScript peer.
        NodeFixture ours(false);
        QVERIFY2(ours.isReady(), qPrintable(ours.errorString()));
        QVERIFY(ours.run({u"config"_s, u"Bootstrap"_s, u"[\""_s + js.address(0) + u"\"]"_s, u"--json"_s}).ok());
        QVERIFY2(ours.startDaemon(), qPrintable(ours.errorString()));
        const QString ourId = peerIdOf(ours);
        const QJsonObject dialled = js.ask({{u"op"_s, u"dial"_s}, {u"node"_s, 2}, {u"addr"_s, swarmAddress(ours)}});
        QVERIFY_OK(dialled);
        QCOMPARE(dialled[u"peer"_s].toString(), ourId);

        // A site we add: a JavaScript peer fetches it over bitswap, byte for byte.
        QTemporaryDir dir;
        const QString site = dir.filePath(u"site"_s);
        const TestFiles files = {{u"index.html"_s, "<h1>ours</h1>"}, {u"media/big.bin"_s, randomBytes(700'000, 5)}};
        QVERIFY(writeFiles(site, files));
        const auto added = ours.run({u"add"_s, u"-r"_s, u"--quieter"_s, u"--cid-version=1"_s, site});
        QVERIFY2(added.ok(), added.err.constData());
        const QString cid = QString::fromLatin1(added.out.trimmed());
        QVERIFY(apiPost(ours, "/api/v0/pin/add?arg=" + cid.toLatin1()).contains(cid.toLatin1())); // provides it
        const QJsonObject fetched = js.ask({{u"op"_s, u"fetch"_s}, {u"node"_s, 1}, {u"cid"_s, cid}});
        QVERIFY_OK(fetched);
        QMap<QString, QString> digests;
        for (const QJsonValue &file : fetched[u"files"_s].toArray())
            digests.insert(file[u"path"_s].toString(), file[u"sha256"_s].toString());
        QCOMPARE(digests.size(), files.size());
        for (const auto &[name, bytes] : files)
            QCOMPARE(digests.value(name), sha256Hex(bytes));

        // The JavaScript DHT finds us as its provider, and resolves the name we publish.
        QStringList providers;
        QElapsedTimer waited;
        waited.start();
        while (!providers.contains(ourId) && waited.elapsed() < 30000) {
            const QJsonObject found = js.ask({{u"op"_s, u"providers"_s}, {u"node"_s, 2}, {u"cid"_s, cid}});
            providers.clear();
            for (const QJsonValue &id : found[u"providers"_s].toArray())
                providers.append(id.toString());
        }
        QVERIFY2(providers.contains(ourId), qPrintable(providers.join(u", "_s)));
        const Reply published = request(ours.apiPort(), "POST", "/api/v0/name/publish?arg=/ipfs/" + cid.toLatin1(), {}, 60);
        QCOMPARE(published.status, 200);
        const QJsonObject resolved = js.ask({{u"op"_s, u"resolve"_s}, {u"node"_s, 1},
                                             {u"name"_s, published.json()[u"Name"_s].toString()}});
        QVERIFY_OK(resolved);
        QCOMPARE(resolved[u"value"_s].toString(), u"/ipfs/"_s + cid);

        // A folder only a JavaScript peer holds: we fetch and pin it, and resolve its name.
        const QByteArray theirs = "made in JavaScript\n";
        const QJsonObject held = js.ask({{u"op"_s, u"add"_s}, {u"node"_s, 2},
                                         {u"files"_s, QJsonArray{QJsonObject{{u"path"_s, u"notes/theirs.txt"_s},
                                                                             {u"base64"_s, QString::fromLatin1(theirs.toBase64())}}}}});
        QVERIFY_OK(held);
        const QByteArray folder = held[u"cid"_s].toString().toLatin1();
        QCOMPARE(apiPost(ours, "/api/v0/pin/add?arg=" + folder, 90), "{\"Pins\":[\"" + folder + "\"]}\n");
        const Reply file = request(ours.gatewayPort(), "GET", "/ipfs/" + folder + "/notes/theirs.txt");
        QCOMPARE(file.status, 200);
        QCOMPARE(file.body, theirs);
        const QJsonObject theirName = js.ask({{u"op"_s, u"publish"_s}, {u"node"_s, 0}, {u"cid"_s, QString::fromLatin1(folder)}});
        QVERIFY_OK(theirName);
        QCOMPARE(apiPost(ours, "/api/v0/name/resolve?arg=" + theirName[u"name"_s].toString().toLatin1()),
                 "{\"Path\":\"/ipfs/" + folder + "\"}\n");
    }

    // Peers with the identity keys JavaScript peers make: RSA (what the public bootstrap peers
    // have), secp256k1 and Ed25519 (ECDSA ones they cannot name; the key tests cover those). Our
    // DHT starts from the RSA peer; each peer proves its key to us in the handshake, whoever
    // dials; we fetch what the secp256k1 peer holds and resolve a name signed with an RSA key.
    void peersOfEveryKeyType()
    {
        if (!havePackages())
            QSKIP("node or the npm exchange peers are not installed (tests/ipfsnode/npm-peers.sh)");
        JsPeers js;
        QString error;
        QVERIFY2(js.start(3, &error, {u"RSA"_s, u"secp256k1"_s, u"Ed25519"_s}), qPrintable(error));
        QVERIFY(js.id(0).startsWith(u"Qm"_s));
        QVERIFY(js.id(1).startsWith(u"16Uiu2"_s));
        NodeFixture ours(false);
        QVERIFY2(ours.isReady(), qPrintable(ours.errorString()));
        QVERIFY(ours.run({u"config"_s, u"Bootstrap"_s, u"[\""_s + js.address(0) + u"\"]"_s, u"--json"_s}).ok());
        QVERIFY2(ours.startDaemon(), qPrintable(ours.errorString()));
        const QString ourId = peerIdOf(ours);

        for (int peer = 0; peer < 3; ++peer) {
            const QByteArray connected = apiPost(ours, "/api/v0/swarm/connect?arg=" + js.address(peer).toLatin1());
            QVERIFY2(connected.contains(QByteArray("connect " + js.id(peer).toLatin1() + " success")), connected.constData());
        }
        const QByteArray listed = apiPost(ours, "/api/v0/swarm/peers");
        for (int peer = 0; peer < 3; ++peer)
            QVERIFY2(listed.contains(js.id(peer).toLatin1()), listed.constData());
        QVERIFY(apiPost(ours, "/api/v0/swarm/disconnect?arg=" + js.address(1).toLatin1()).contains("success"));
        // The peer may still hold the connection we closed for a moment: it dials again then.
        QJsonObject dialled;
        for (int attempt = 0; attempt < 10 && !dialled[u"ok"_s].toBool(); ++attempt) {
            QTest::qWait(200);
            dialled = js.ask({{u"op"_s, u"dial"_s}, {u"node"_s, 1}, {u"addr"_s, swarmAddress(ours)}});
        }
        QVERIFY_OK(dialled);
        QCOMPARE(dialled[u"peer"_s].toString(), ourId);

        const QByteArray theirs = "held by a secp256k1 peer\n";
        const QJsonObject held = js.ask({{u"op"_s, u"add"_s}, {u"node"_s, 1},
                                         {u"files"_s, QJsonArray{QJsonObject{{u"path"_s, u"keys/theirs.txt"_s},
                                                                             {u"base64"_s, QString::fromLatin1(theirs.toBase64())}}}}});
        QVERIFY_OK(held);
        const QByteArray folder = held[u"cid"_s].toString().toLatin1();
        QCOMPARE(apiPost(ours, "/api/v0/pin/add?arg=" + folder, 90), "{\"Pins\":[\"" + folder + "\"]}\n");
        QCOMPARE(request(ours.gatewayPort(), "GET", "/ipfs/" + folder + "/keys/theirs.txt").body, theirs);

        const QJsonObject named = js.ask({{u"op"_s, u"publish"_s}, {u"node"_s, 2}, {u"cid"_s, QString::fromLatin1(folder)},
                                          {u"keyType"_s, u"RSA"_s}});
        QVERIFY_OK(named);
        const QString name = named[u"name"_s].toString();
        QVERIFY2(name.startsWith(u"k2k4r8"_s), qPrintable(name));
        const auto resolved = ours.run({u"name"_s, u"resolve"_s, name});
        QVERIFY2(resolved.ok(), resolved.err.constData());
        QCOMPARE(resolved.out, "/ipfs/" + folder + '\n');
    }

    // Our node with an identity of either kind joins a DHT whose bootstrap peer has an RSA
    // identity: it dials that peer, a JavaScript peer dials it and learns the same identity,
    // and another finds the name it publishes and the folder it adds.
    void ourIdentityOfEitherKindJoins_data()
    {
        QTest::addColumn<QStringList>("initOptions");
        QTest::addColumn<QString>("idPrefix");
        QTest::addColumn<QString>("namePrefix");
        QTest::newRow("rsa") << QStringList{u"--algorithm=rsa"_s} << u"Qm"_s << u"k2k4r8"_s;
        QTest::newRow("ed25519") << QStringList() << u"12D3KooW"_s << u"k51qzi5uqu5d"_s;
    }
    void ourIdentityOfEitherKindJoins()
    {
        QFETCH(QStringList, initOptions);
        QFETCH(QString, idPrefix);
        QFETCH(QString, namePrefix);
        if (!havePackages())
            QSKIP("node or the npm exchange peers are not installed (tests/ipfsnode/npm-peers.sh)");
        JsPeers js;
        QString error;
        QVERIFY2(js.start(3, &error, {u"RSA"_s}), qPrintable(error));
        QVERIFY(js.id(0).startsWith(u"Qm"_s));
        NodeFixture ours(false, 20000, initOptions);
        QVERIFY2(ours.isReady(), qPrintable(ours.errorString()));
        QVERIFY(ours.run({u"config"_s, u"Bootstrap"_s, u"[\""_s + js.address(0) + u"\"]"_s, u"--json"_s}).ok());
        QVERIFY2(ours.startDaemon(), qPrintable(ours.errorString()));
        const QString ourId = peerIdOf(ours);
        QVERIFY2(ourId.startsWith(idPrefix), qPrintable(ourId));
        QTRY_VERIFY_WITH_TIMEOUT(apiPost(ours, "/api/v0/swarm/peers").contains(js.id(0).toLatin1()), 20000);
        const QJsonObject dialled = js.ask({{u"op"_s, u"dial"_s}, {u"node"_s, 2}, {u"addr"_s, swarmAddress(ours)}});
        QVERIFY_OK(dialled);
        QCOMPARE(dialled[u"peer"_s].toString(), ourId);

        QTemporaryDir dir;
        const QString site = dir.filePath(u"site"_s);
        const TestFiles files = {{u"index.html"_s, "<h1>signed by our key</h1>"}};
        QVERIFY(writeFiles(site, files));
        const auto added = ours.run({u"add"_s, u"-r"_s, u"--quieter"_s, u"--cid-version=1"_s, site});
        QVERIFY2(added.ok(), added.err.constData());
        const QString cid = QString::fromLatin1(added.out.trimmed());
        const auto published = ours.run({u"name"_s, u"publish"_s, u"--quieter"_s, cid});
        QVERIFY2(published.ok(), published.err.constData());
        const QString name = QString::fromLatin1(published.out.trimmed());
        QVERIFY2(name.startsWith(namePrefix), qPrintable(name));
        const QJsonObject resolved = js.ask({{u"op"_s, u"resolve"_s}, {u"node"_s, 1}, {u"name"_s, name}});
        QVERIFY_OK(resolved);
        QCOMPARE(resolved[u"value"_s].toString(), u"/ipfs/"_s + cid);
        const QJsonObject fetched = js.ask({{u"op"_s, u"fetch"_s}, {u"node"_s, 1}, {u"cid"_s, cid}});
        QVERIFY_OK(fetched);
        const QJsonArray got = fetched[u"files"_s].toArray();
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0][u"sha256"_s].toString(), sha256Hex(files.begin()->second));
    }

    // Our node knows the JavaScript peers only through the DHT node it starts from, and is
    // used from its command line while its daemon runs.
    void commandLineMeetsTodaysPeers()
    {
        if (!havePackages())
            QSKIP("node or the npm exchange peers are not installed (tests/ipfsnode/npm-peers.sh)");
        JsPeers js;
        QString error;
        QVERIFY2(js.start(3, &error), qPrintable(error));
        NodeFixture ours(false);
        QVERIFY2(ours.isReady(), qPrintable(ours.errorString()));
        QVERIFY(ours.run({u"config"_s, u"Bootstrap"_s, u"[\""_s + js.address(0) + u"\"]"_s, u"--json"_s}).ok());
        QVERIFY2(ours.startDaemon(), qPrintable(ours.errorString()));
        const QString ourId = peerIdOf(ours);

        // A folder a JavaScript peer holds, named by a record without the older fields: the
        // command line resolves the name and pins the folder.
        const QByteArray theirs = "published the way current peers do\n";
        const QJsonObject held = js.ask({{u"op"_s, u"add"_s}, {u"node"_s, 2},
                                         {u"files"_s, QJsonArray{QJsonObject{{u"path"_s, u"notes/v2.txt"_s},
                                                                             {u"base64"_s, QString::fromLatin1(theirs.toBase64())}}}}});
        QVERIFY_OK(held);
        const QString folder = held[u"cid"_s].toString();
        const QJsonObject named = js.ask({{u"op"_s, u"publish"_s}, {u"node"_s, 2}, {u"cid"_s, folder}, {u"v2Only"_s, true}});
        QVERIFY_OK(named);
        QCOMPARE(named[u"v1"_s].toBool(), false);
        const auto resolved = ours.run({u"name"_s, u"resolve"_s, named[u"name"_s].toString()});
        QVERIFY2(resolved.ok(), resolved.err.constData());
        QCOMPARE(resolved.out, "/ipfs/" + folder.toLatin1() + '\n');
        const auto pinned = ours.run({u"pin"_s, u"add"_s, folder});
        QVERIFY2(pinned.ok(), pinned.err.constData());
        const Reply file = request(ours.gatewayPort(), "GET", "/ipfs/" + folder.toLatin1() + "/notes/v2.txt");
        QCOMPARE(file.body, theirs);

        // What the command line adds is announced at once, down to a file inside a folder.
        QTemporaryDir dir;
        const QString site = dir.filePath(u"site"_s);
        QVERIFY(writeFiles(site, {{u"index.html"_s, "<h1>ours</h1>"}, {u"posts/2024/note.txt"_s, "deep inside\n"}}));
        const auto added = ours.run({u"add"_s, u"-r"_s, u"--cid-version=1"_s, site});
        QVERIFY2(added.ok(), added.err.constData());
        QString root, note;
        for (const QByteArray &line : added.out.split('\n')) {
            const QList<QByteArray> words = line.split(' '); // "added <cid> <name>"
            if (words.size() == 3 && words[2] == "site")
                root = QString::fromLatin1(words[1]);
            if (words.size() == 3 && words[2] == "site/posts/2024/note.txt")
                note = QString::fromLatin1(words[1]);
        }
        QVERIFY2(!root.isEmpty() && !note.isEmpty(), added.out.constData());
        QElapsedTimer waited;
        waited.start();
        QStringList providers;
        while (!providers.contains(ourId) && waited.elapsed() < 10000) {
            providers.clear();
            const QJsonObject found = js.ask({{u"op"_s, u"providers"_s}, {u"node"_s, 1}, {u"cid"_s, note}});
            for (const QJsonValue &id : found[u"providers"_s].toArray())
                providers.append(id.toString());
        }
        QVERIFY2(providers.contains(ourId), qPrintable(providers.join(u", "_s)));

        // A name published on the command line is found in the DHT by a JavaScript peer at once.
        waited.restart();
        const auto published = ours.run({u"name"_s, u"publish"_s, u"--quieter"_s, root});
        QVERIFY2(published.ok(), published.err.constData());
        const QJsonObject found = js.ask({{u"op"_s, u"resolve"_s}, {u"node"_s, 1},
                                          {u"name"_s, QString::fromLatin1(published.out.trimmed())}});
        QVERIFY_OK(found);
        QCOMPARE(found[u"value"_s].toString(), u"/ipfs/"_s + root);
        QVERIFY2(waited.elapsed() < 10000, qPrintable(QString::number(waited.elapsed())));
    }

    // A peer with more DHT lookups under way at our node than its share of DHT streams: the
    // streams past its share are refused, and its bitswap stream still gets through, so it
    // fetches a large file from us all the same.
    void bitswapKeepsItsRoomBesideDhtStreams()
    {
        if (!havePackages())
            QSKIP("node or the npm exchange peers are not installed (tests/ipfsnode/npm-peers.sh)");
        JsPeers js;
        QString error;
        QVERIFY2(js.start(1, &error), qPrintable(error));
        NodeFixture ours;
        QVERIFY2(ours.isReady(), qPrintable(ours.errorString()));
        QTemporaryDir dir;
        const QByteArray bytes = randomBytes(64 * 1024 * 1024, 69);
        QVERIFY(writeFiles(dir.path(), {{u"large.bin"_s, bytes}}));
        const auto added = ours.run({u"add"_s, u"--quieter"_s, u"--cid-version=1"_s, dir.filePath(u"large.bin"_s)});
        QVERIFY2(added.ok(), added.err.constData());
        const QString cid = QString::fromLatin1(added.out.trimmed());
        QVERIFY_OK(js.ask({{u"op"_s, u"dial"_s}, {u"node"_s, 0}, {u"addr"_s, swarmAddress(ours)}}));

        const QJsonObject held = js.ask({{u"op"_s, u"hold"_s}, {u"node"_s, 0}, {u"peer"_s, peerIdOf(ours)},
                                         {u"protocol"_s, u"/ipfs/kad/1.0.0"_s}, {u"count"_s, 160}});
        QVERIFY_OK(held);
        QVERIFY2(held[u"held"_s].toInt() > 0 && held[u"refused"_s].toInt() > 0,
                 QJsonDocument(held).toJson(QJsonDocument::Compact).constData());
        QElapsedTimer took;
        took.start();
        const QJsonObject fetched = js.ask({{u"op"_s, u"fetch"_s}, {u"node"_s, 0}, {u"cid"_s, cid}});
        QVERIFY_OK(fetched);
        QCOMPARE(fetched[u"files"_s][0][u"sha256"_s].toString(), sha256Hex(bytes));
        qInfo("64 MiB beside %d DHT streams in %lld ms", held[u"held"_s].toInt(), took.elapsed());
    }

    // Our node's bootstrap peer cannot be reached, so its routing table stays empty and what it
    // adds and publishes finds no peer to go to. Once it connects to DHT servers they enter the
    // table as they connect, and the provider record and the name are put to them at once.
    void connectedDhtServersTakeWhatFailedBefore()
    {
        if (!havePackages())
            QSKIP("node or the npm exchange peers are not installed (tests/ipfsnode/npm-peers.sh)");
        JsPeers js;
        QString error;
        QVERIFY2(js.start(3, &error), qPrintable(error));
        NodeFixture away(false); // a peer that never runs: nothing answers at its address
        NodeFixture ours(false);
        QVERIFY2(away.isReady() && ours.isReady(), qPrintable(away.errorString() + ours.errorString()));
        const QString unreachable = u"/ip4/127.0.0.1/tcp/%1/p2p/%2"_s.arg(away.swarmPort())
                                        .arg(away.config()[u"Identity"_s][u"PeerID"_s].toString());
        QVERIFY(ours.run({u"config"_s, u"Bootstrap"_s, u"[\""_s + unreachable + u"\"]"_s, u"--json"_s}).ok());
        QVERIFY2(ours.startDaemon(), qPrintable(ours.errorString()));
        const QString ourId = peerIdOf(ours);
        QTemporaryDir dir;
        QVERIFY(writeFiles(dir.path(), {{u"note.txt"_s, "provided once there are peers"}}));
        const auto added = ours.run({u"add"_s, u"--quieter"_s, u"--cid-version=1"_s, dir.filePath(u"note.txt"_s)});
        QVERIFY2(added.ok(), added.err.constData());
        const QString cid = QString::fromLatin1(added.out.trimmed());
        const auto published = ours.run({u"name"_s, u"publish"_s, u"--quieter"_s, cid});
        QVERIFY2(published.ok(), published.err.constData());
        const QString name = QString::fromLatin1(published.out.trimmed());

        QElapsedTimer took;
        took.start();
        for (int peer : {0, 1}) {
            const QByteArray connected = apiPost(ours, "/api/v0/swarm/connect?arg=" + js.address(peer).toLatin1());
            QVERIFY2(connected.contains("success"), connected.constData());
        }
        const auto heldByThem = [&](const QJsonObject &ask, const std::function<bool(const QJsonObject &)> &held) {
            for (int peer = 0; peer < 3; ++peer) {
                QJsonObject asked = ask;
                asked[u"node"_s] = peer;
                if (held(js.ask(asked)))
                    return true;
            }
            return false;
        };
        bool provided = false;
        bool named = false;
        while ((!provided || !named) && took.elapsed() < 30000) {
            provided = provided || heldByThem({{u"op"_s, u"stored"_s}, {u"cid"_s, cid}}, [&](const QJsonObject &answer) {
                return answer[u"providers"_s].toArray().contains(ourId);
            });
            named = named || heldByThem({{u"op"_s, u"storedName"_s}, {u"name"_s, name}},
                                        [](const QJsonObject &answer) { return answer[u"held"_s].toBool(); });
            QTest::qWait(200);
        }
        qInfo("provider record and name with the DHT servers %lld ms after connecting", took.elapsed());
        QVERIFY2(provided, "no ADD_PROVIDER reached the DHT servers");
        QVERIFY2(named, "the name's record reached none of the DHT servers");
        QVERIFY2(took.elapsed() < 20000, qPrintable(u"%1 ms"_s.arg(took.elapsed())));
    }

    // A peer with that many requests under way opens its streams all at once, each protocol
    // within the peer's share of it: our node takes every one, also those that arrive while
    // many others are still agreeing on their protocol.
    void streamsOpenedAtOnceAreTaken_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("60") << 60;
        QTest::newRow("70") << 70;
        QTest::newRow("100") << 100;
    }
    void streamsOpenedAtOnceAreTaken()
    {
        QFETCH(int, count);
        if (!havePackages())
            QSKIP("node or the npm exchange peers are not installed (tests/ipfsnode/npm-peers.sh)");
        JsPeers js;
        QString error;
        QVERIFY2(js.start(1, &error), qPrintable(error));
        NodeFixture ours;
        QVERIFY2(ours.isReady(), qPrintable(ours.errorString()));
        QVERIFY_OK(js.ask({{u"op"_s, u"dial"_s}, {u"node"_s, 0}, {u"addr"_s, swarmAddress(ours)}}));
        const QJsonArray protocols{u"/ipfs/kad/1.0.0"_s, u"/ipfs/bitswap/1.2.0"_s, u"/ipfs/bitswap/1.1.0"_s};
        const QJsonObject held = js.ask({{u"op"_s, u"hold"_s}, {u"node"_s, 0}, {u"peer"_s, peerIdOf(ours)},
                                         {u"protocol"_s, protocols}, {u"count"_s, count}});
        QVERIFY_OK(held);
        QCOMPARE(held[u"held"_s].toInt(), count);
    }

    // Squatters on the JavaScript peer's own address hold connections to our node that say
    // nothing, more of them than it has handshake places for the address, and open a new one the
    // moment one closes: the peer still connects each time it dials.
    void honestPeerBehindASquattedAddressConnects_data()
    {
        QTest::addColumn<int>("squatting");
        QTest::newRow("32 squatters") << 32;
        QTest::newRow("200 squatters") << 200;
    }
    void honestPeerBehindASquattedAddressConnects()
    {
        QFETCH(int, squatting);
        if (!havePackages())
            QSKIP("node or the npm exchange peers are not installed (tests/ipfsnode/npm-peers.sh)");
        JsPeers js;
        QString error;
        QVERIFY2(js.start(1, &error), qPrintable(error));
        NodeFixture ours;
        QVERIFY2(ours.isReady(), qPrintable(ours.errorString()));
        const QString ourId = peerIdOf(ours);
        const QString address = swarmAddress(ours);
        std::optional<Squatters> squatters(std::in_place, ours.swarmPort(), squatting);
        QTest::qWait(300);
        int connected = 0;
        for (int i = 0; i < 14; ++i) {
            const QJsonObject dialled = js.ask({{u"op"_s, u"dial"_s}, {u"node"_s, 0}, {u"addr"_s, address}});
            if (dialled[u"peer"_s].toString() == ourId)
                ++connected;
            js.ask({{u"op"_s, u"hangUp"_s}, {u"node"_s, 0}, {u"peer"_s, ourId}});
        }
        squatters.reset();
        QVERIFY2(connected == 14, qPrintable(u"%1 of 14"_s.arg(connected)));
    }

    // Most of the DHT our node knows freezes (connections open, nothing answered): a lookup asks
    // the others meanwhile and finds the provider well within its time.
    void lookupPastFrozenPeersEndsInTime()
    {
        if (!havePackages())
            QSKIP("node or the npm exchange peers are not installed (tests/ipfsnode/npm-peers.sh)");
        JsPeers live;
        JsPeers frozen;
        QString error;
        QVERIFY2(live.start(3, &error), qPrintable(error));
        QVERIFY2(frozen.start(6, &error), qPrintable(error));
        QVERIFY_OK(frozen.ask({{u"op"_s, u"dial"_s}, {u"node"_s, 0}, {u"addr"_s, live.address(0)}}));
        NodeFixture ours(false);
        QVERIFY2(ours.isReady(), qPrintable(ours.errorString()));
        QStringList known{live.address(0)};
        for (int i = 0; i < 6; ++i)
            known.append(frozen.address(i));
        const QString bootstrap = u"[\""_s + known.join(u"\",\""_s) + u"\"]"_s;
        QVERIFY(ours.run({u"config"_s, u"Bootstrap"_s, bootstrap, u"--json"_s}).ok());
        QVERIFY2(ours.startDaemon(), qPrintable(ours.errorString()));
        const QJsonObject held = live.ask({{u"op"_s, u"add"_s}, {u"node"_s, 2},
                                           {u"files"_s, QJsonArray{QJsonObject{{u"path"_s, u"a.txt"_s},
                                                                               {u"base64"_s, QString::fromLatin1(QByteArray("found past the frozen").toBase64())}}}}});
        QVERIFY_OK(held);
        QTRY_VERIFY_WITH_TIMEOUT(apiPost(ours, "/api/v0/swarm/peers").contains(frozen.id(5).toLatin1()), 20000);

        ::kill(pid_t(frozen.processId()), SIGSTOP);
        const auto thaw = qScopeGuard([&] { ::kill(pid_t(frozen.processId()), SIGCONT); });
        QElapsedTimer took;
        took.start();
        const auto found = ours.run({u"dht"_s, u"findprovs"_s, held[u"cid"_s].toString()}, 60000);
        QVERIFY2(found.out.contains(live.id(2).toLatin1()), found.out.constData());
        qInfo("findprovs past frozen peers: %lld ms", took.elapsed());
        QVERIFY2(took.elapsed() < 15000, qPrintable(u"%1 ms"_s.arg(took.elapsed())));
    }

    // A large folder served by a JavaScript peer, pinned by fresh nodes of ours one after the
    // other: each gets all of it over one connection that stays up the whole time.
    void pinsALargeFolderFromAJavaScriptPeer()
    {
        if (!havePackages())
            QSKIP("node or the npm exchange peers are not installed (tests/ipfsnode/npm-peers.sh)");
        constexpr int Files = 190;
        constexpr int Bytes = 100 * 1024 * 1024;
        const int runs = qEnvironmentVariableIntValue("VORLET_LARGE_PIN_RUNS") > 0
                             ? qEnvironmentVariableIntValue("VORLET_LARGE_PIN_RUNS") : 10;
        JsPeers js;
        QString error;
        QVERIFY2(js.start(1, &error), qPrintable(error));
        const QJsonObject generated = js.ask({{u"op"_s, u"generate"_s}, {u"node"_s, 0}, {u"files"_s, Files}, {u"bytes"_s, Bytes}});
        QVERIFY_OK(generated);
        const QByteArray folder = generated[u"cid"_s].toString().toLatin1();
        const QJsonArray files = generated[u"files"_s].toArray();
        QCOMPARE(files.size(), Files);
        for (int run = 0; run < runs; ++run) {
            NodeFixture ours;
            QVERIFY2(ours.isReady(), qPrintable(ours.errorString()));
            const QString ourId = peerIdOf(ours);
            QVERIFY_OK(js.ask({{u"op"_s, u"dial"_s}, {u"node"_s, 0}, {u"addr"_s, swarmAddress(ours)}}));
            const QJsonArray before = js.ask({{u"op"_s, u"connections"_s}, {u"node"_s, 0}, {u"peer"_s, ourId}})[u"ids"_s].toArray();
            QCOMPARE(before.size(), 1);
            QElapsedTimer took;
            took.start();
            QCOMPARE(apiPost(ours, "/api/v0/pin/add?arg=" + folder, 240), "{\"Pins\":[\"" + folder + "\"]}\n");
            qInfo("run %d: %d MiB in %lld ms", run + 1, Bytes >> 20, took.elapsed());
            QCOMPARE(js.ask({{u"op"_s, u"connections"_s}, {u"node"_s, 0}, {u"peer"_s, ourId}})[u"ids"_s].toArray(), before);
            // Spot checks of the bytes: the first and the last file.
            for (const int i : {0, Files - 1}) {
                const QString name = files[i][u"path"_s].toString();
                const Reply file = request(ours.gatewayPort(), "GET", "/ipfs/" + folder + "/" + name.toLatin1(), {}, 60);
                QCOMPARE(file.status, 200);
                QCOMPARE(sha256Hex(file.body), files[i][u"sha256"_s].toString());
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestJsPeers)
#include "tst_jspeers.moc"
