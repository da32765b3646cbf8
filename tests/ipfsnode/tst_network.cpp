// Our own nodes as peers on loopback: one adds and publishes a site, the others fetch it over
// bitswap byte for byte, find its providers through the DHT and resolve its name.

#include "nodepeer.h"
#include "testfiles.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A node whose DHT starts from `bootstrap` ("/ip4/.../p2p/<id>").
std::unique_ptr<NodeFixture> nodeBootstrappedFrom(const QString &bootstrap)
{
    auto node = std::make_unique<NodeFixture>(false);
    const QString list = u"[\""_s + bootstrap + u"\"]"_s;
    if (!node->run({u"config"_s, u"Bootstrap"_s, list, u"--json"_s}).ok())
        return nullptr;
    node->startDaemon();
    return node;
}

} // namespace

class TestNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A new repository starts from the public network's bootstrap peers, by name only: no literal
    // address is dialled before a lookup succeeds. The suite's own nodes refuse such a list.
    void newRepositoriesBootstrapByNameOnly()
    {
        QTemporaryDir repo;
        QProcess init;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"IPFS_PATH"_s, repo.path());
        init.setProcessEnvironment(environment);
        init.start(NodeFixture::executablePath(), {u"init"_s});
        QVERIFY(init.waitForFinished(30000));
        QCOMPARE(init.exitCode(), 0);
        QFile file(repo.filePath(u"config"_s));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonArray bootstrap = config[u"Bootstrap"_s].toArray();
        QVERIFY(!bootstrap.isEmpty());
        for (const QJsonValue &entry : bootstrap)
            QVERIFY2(QRegularExpression(u"^/dnsaddr/[a-z0-9.-]+/p2p/Qm[1-9A-HJ-NP-Za-km-z]{44}$"_s)
                         .match(entry.toString())
                         .hasMatch(),
                     qPrintable(entry.toString()));
        QCOMPARE(NodeFixture::dialsOffMachine(config).size(), bootstrap.size());

        NodeFixture node(false);
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        QVERIFY(NodeFixture::dialsOffMachine(node.config()).isEmpty());
        QVERIFY(node.run({u"config"_s, u"Bootstrap"_s, QString::fromLatin1(QJsonDocument(bootstrap).toJson()), u"--json"_s}).ok());
        QVERIFY(!node.startDaemon());
        QVERIFY(node.errorString().contains(u"off this machine"_s));
    }

    void onlyLoopbackCountsAsThisMachine_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("local");
        const QString id = u"/p2p/12D3KooWRBy97UB99e3J6hiPesre1MZeuNQvfan4gBziswrRJsNK"_s;
        QTest::newRow("ip4-loopback") << u"/ip4/127.0.0.1/tcp/4001"_s + id << true;
        QTest::newRow("ip4-loopback-range") << u"/ip4/127.8.0.2/tcp/4001"_s + id << true;
        QTest::newRow("ip6-loopback") << u"/ip6/::1/tcp/4001"_s + id << true;
        QTest::newRow("dns4-localhost") << u"/dns4/localhost/tcp/4001"_s + id << true;
        QTest::newRow("public-ip4") << u"/ip4/104.131.131.82/tcp/4001"_s + id << false;
        QTest::newRow("private-ip4") << u"/ip4/10.0.0.1/tcp/4001"_s + id << false;
        QTest::newRow("any-ip4") << u"/ip4/0.0.0.0/tcp/4001"_s + id << false;
        QTest::newRow("dnsaddr") << u"/dnsaddr/localhost"_s + id << false;
        QTest::newRow("dns-name") << u"/dns/example.org/tcp/4001"_s + id << false;
    }
    void onlyLoopbackCountsAsThisMachine()
    {
        QFETCH(QString, address);
        QFETCH(bool, local);
        const QJsonObject bootstrap{{u"Bootstrap"_s, QJsonArray{address}}};
        const QJsonObject peering{
            {u"Peering"_s, QJsonObject{{u"Peers"_s, QJsonArray{QJsonObject{{u"Addrs"_s, QJsonArray{address}}}}}}}};
        QCOMPARE(NodeFixture::dialsOffMachine(bootstrap).isEmpty(), local);
        QCOMPARE(NodeFixture::dialsOffMachine(peering).isEmpty(), local);
    }

    void nodesShareSitesAndNames()
    {
        NodeFixture a;
        QVERIFY2(a.isReady(), qPrintable(a.errorString()));
        const QString aAddress = swarmAddress(a);
        QVERIFY(!aAddress.isEmpty());
        auto b = nodeBootstrappedFrom(aAddress);
        QVERIFY2(b && b->isReady(), qPrintable(b ? b->errorString() : u"config failed"_s));
        auto c = nodeBootstrappedFrom(swarmAddress(*b));
        QVERIFY2(c && c->isReady(), qPrintable(c ? c->errorString() : u"config failed"_s));

        QTemporaryDir dir;
        const QString site = dir.filePath(u"site"_s);
        const TestFiles files = {{u"index.html"_s, "<h1>hello from A</h1>"},
                                 {u"posts/big.bin"_s, randomBytes(900'000, 11)},
                                 {u"posts/empty.txt"_s, {}}};
        QVERIFY(writeFiles(site, files));
        const auto added = a.run({u"add"_s, u"-r"_s, u"--quieter"_s, u"--cid-version=1"_s, site});
        QVERIFY2(added.ok(), added.err.constData());
        const QByteArray cid = added.out.trimmed();
        // Pinned again over the API, which provides it at once.
        QVERIFY(apiPost(a, "/api/v0/pin/add?arg=" + cid).contains(cid));

        // B, connected to A, fetches and pins the site; its gateway then serves it as A has it.
        QCOMPARE(apiPost(*b, "/api/v0/pin/add?arg=" + cid, 90), "{\"Pins\":[\"" + cid + "\"]}\n");
        for (const auto &[name, bytes] : files) {
            const Reply file = request(b->gatewayPort(), "GET", "/ipfs/" + cid + '/' + name.toUtf8());
            QCOMPARE(file.status, 200);
            QVERIFY2(file.body == bytes, qPrintable(name));
        }

        // C knows only B, yet finds A as a provider through the DHT.
        const QByteArray aId = peerIdOf(a).toLatin1();
        QElapsedTimer waited;
        waited.start();
        QByteArray providers;
        while (!providers.contains(aId) && waited.elapsed() < 30'000)
            providers = apiPost(*c, "/api/v0/dht/findprovs?arg=" + cid);
        QVERIFY2(providers.contains(aId), providers.constData());

        // A publishes; B and C resolve the name from the DHT and C's gateway serves through it.
        const Reply published = request(a.apiPort(), "POST", "/api/v0/name/publish?arg=/ipfs/" + cid, {}, 60);
        QCOMPARE(published.status, 200);
        const QByteArray name = published.json()[u"Name"_s].toString().toLatin1();
        for (NodeFixture *node : {b.get(), c.get()})
            QCOMPARE(apiPost(*node, "/api/v0/name/resolve?arg=" + name), "{\"Path\":\"/ipfs/" + cid + "\"}\n");
        const Reply page = request(c->gatewayPort(), "GET", "/ipns/" + name + "/index.html", {}, 60);
        QCOMPARE(page.status, 200);
        QCOMPARE(page.body, "<h1>hello from A</h1>"_ba);

        // Nothing for a name nobody published, in the node's words.
        const QByteArray unknown = "k51qzi5uqu5dlvj2baxnqndepeb86cbk3ng7n3i46uzyxzyqj2xjonzllnv0v8";
        const Reply missing = request(c->apiPort(), "POST", "/api/v0/name/resolve?arg=" + unknown + "&dht-timeout=3s");
        QCOMPARE(missing.status, 500);
        QCOMPARE(missing.json()[u"Message"_s].toString(), u"could not resolve name"_s);
    }

    // With its daemon running, a node reads content only a peer holds, on the command line and
    // over the API, as its gateway does; "--offline" reads only what the node holds, which
    // keeps what it fetched through a restart.
    void readingCommandsFetchFromPeers()
    {
        NodeFixture a;
        QVERIFY2(a.isReady(), qPrintable(a.errorString()));
        auto b = nodeBootstrappedFrom(swarmAddress(a));
        QVERIFY2(b && b->isReady(), qPrintable(b ? b->errorString() : u"config failed"_s));
        QTemporaryDir dir;
        const QByteArray big = randomBytes(700'000, 21);
        const TestFiles files = {{u"cat.bin"_s, big}, {u"api.txt"_s, "read over the API\n"},
                                 {u"block.txt"_s, "one block\n"}, {u"stat.txt"_s, "a block to look at\n"}};
        QVERIFY(writeFiles(dir.path(), files));
        QHash<QString, QString> cids;
        for (const auto &[name, bytes] : files) {
            const auto added = a.run({u"add"_s, u"--quieter"_s, u"--cid-version=1"_s, dir.filePath(name)});
            QVERIFY2(added.ok(), added.err.constData());
            cids[name] = QString::fromLatin1(added.out.trimmed());
        }
        const QByteArray apiCid = cids[u"api.txt"_s].toLatin1();

        const auto offline = b->run({u"cat"_s, u"--offline"_s, cids[u"cat.bin"_s]});
        QCOMPARE(offline.exitCode, 1);
        QVERIFY2(offline.err.contains("not found locally"), offline.err.constData());
        QVERIFY(apiPost(*b, "/api/v0/cat?arg=" + apiCid + "&offline=true").startsWith("HTTP 500"));

        const auto fetched = b->run({u"cat"_s, cids[u"cat.bin"_s]});
        QVERIFY2(fetched.ok(), fetched.err.constData());
        QVERIFY(fetched.out == big);
        QCOMPARE(apiPost(*b, "/api/v0/cat?arg=" + apiCid), "read over the API\n"_ba);
        QCOMPARE(apiPost(*b, "/api/v0/block/get?arg=" + cids[u"block.txt"_s].toLatin1()), "one block\n"_ba);
        const auto stat = b->run({u"block"_s, u"stat"_s, cids[u"stat.txt"_s]});
        QVERIFY2(stat.ok(), stat.err.constData());
        QCOMPARE(stat.out, "Key: " + cids[u"stat.txt"_s].toLatin1() + "\nSize: 19\n");

        // What was fetched stays when the daemon starts again: only a collection removes it.
        b->stopDaemon();
        QVERIFY2(b->startDaemon(), qPrintable(b->errorString()));
        QTest::qWait(1500); // what the start would have removed by then
        const auto kept = b->run({u"cat"_s, u"--offline"_s, cids[u"cat.bin"_s]});
        QVERIFY2(kept.ok(), kept.err.constData());
        QVERIFY(kept.out == big);
    }

    // Blocks a running node announced, then unpinned and removed with `repo gc`, leave its list
    // of what it announced; what a pin keeps stays.
    void collectedBlocksAreNoLongerProvided()
    {
        NodeFixture a;
        QVERIFY2(a.isReady(), qPrintable(a.errorString()));
        auto b = nodeBootstrappedFrom(swarmAddress(a));
        QVERIFY2(b && b->isReady(), qPrintable(b ? b->errorString() : u"config failed"_s));
        QTemporaryDir dir;
        QVERIFY(writeFiles(dir.path(), {{u"kept.txt"_s, "pinned and announced\n"}, {u"loose.txt"_s, "announced, then unpinned\n"}}));
        const auto multihash = [](const QByteArray &block) -> QByteArray {
            return "\x12\x20"_ba + QCryptographicHash::hash(block, QCryptographicHash::Sha256);
        };
        const QByteArray kept = multihash("pinned and announced\n"), loose = multihash("announced, then unpinned\n");
        QStringList cids;
        for (const QString &name : {u"kept.txt"_s, u"loose.txt"_s}) {
            const auto added = a.run({u"add"_s, u"--quieter"_s, u"--cid-version=1"_s, dir.filePath(name)});
            QVERIFY2(added.ok(), added.err.constData());
            cids.append(QString::fromLatin1(added.out.trimmed()));
        }
        const QString provided = a.repoPath() + u"/provided"_s;
        const auto listed = [&provided](const QByteArray &entry) {
            QFile file(provided);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(entry);
        };
        QVERIFY(QTest::qWaitFor([&] { return listed(kept) && listed(loose); }, 30000));
        QVERIFY(a.run({u"pin"_s, u"rm"_s, cids[1]}).ok());

        const auto collected = a.run({u"repo"_s, u"gc"_s});
        QVERIFY2(collected.ok(), collected.err.constData());
        QCOMPARE(collected.out, "removed " + cids[1].toLatin1() + '\n');
        QVERIFY(QTest::qWaitFor([&] { return !listed(loose); }, 10000));
        QVERIFY(listed(kept));
    }

    // With a daemon running, the command line works through it: what it adds is announced at
    // once, down to the files inside folders, and pins, names and lookups reach the network.
    void commandLineWorksThroughTheDaemon()
    {
        NodeFixture a;
        QVERIFY2(a.isReady(), qPrintable(a.errorString()));
        auto b = nodeBootstrappedFrom(swarmAddress(a));
        QVERIFY2(b && b->isReady(), qPrintable(b ? b->errorString() : u"config failed"_s));
        auto c = nodeBootstrappedFrom(swarmAddress(*b));
        QVERIFY2(c && c->isReady(), qPrintable(c ? c->errorString() : u"config failed"_s));

        QTemporaryDir dir;
        const QString site = dir.filePath(u"site"_s);
        QVERIFY(writeFiles(site, {{u"index.html"_s, "<h1>from the command line</h1>"},
                                  {u"posts/2024/note.txt"_s, "a note deep in the site\n"}}));
        const auto added = a.run({u"add"_s, u"-r"_s, u"--cid-version=1"_s, site});
        QVERIFY2(added.ok(), added.err.constData());
        QByteArray root, note;
        for (const QByteArray &line : added.out.split('\n')) {
            const QList<QByteArray> words = line.split(' '); // "added <cid> <name>"
            if (words.size() == 3 && words[2] == "site")
                root = words[1];
            if (words.size() == 3 && words[2] == "site/posts/2024/note.txt")
                note = words[1];
        }
        QVERIFY2(!root.isEmpty() && !note.isEmpty(), added.out.constData());
        const QByteArray aId = peerIdOf(a).toLatin1();
        QElapsedTimer waited;
        waited.start();
        QByteArray providers;
        while (!providers.contains(aId) && waited.elapsed() < 10'000)
            providers = c->run({u"dht"_s, u"findprovs"_s, QString::fromLatin1(note)}).out;
        QVERIFY2(providers.contains(aId), providers.constData());
        // Unpinned, it is still announced: every block is, by default.
        const QString loose = dir.filePath(u"loose.txt"_s);
        QVERIFY(writeFiles(dir.path(), {{u"loose.txt"_s, "added but not pinned\n"}}));
        const auto unpinned = a.run({u"add"_s, u"--quieter"_s, u"--pin=false"_s, loose});
        QVERIFY2(unpinned.ok(), unpinned.err.constData());
        waited.restart();
        providers.clear();
        while (!providers.contains(aId) && waited.elapsed() < 10'000)
            providers = c->run({u"dht"_s, u"findprovs"_s, QString::fromLatin1(unpinned.out.trimmed())}).out;
        QVERIFY2(providers.contains(aId), providers.constData());

        // B's command line pins what only A holds, fetched by its daemon.
        const auto pinned = b->run({u"pin"_s, u"add"_s, QString::fromLatin1(root)});
        QVERIFY2(pinned.ok(), pinned.err.constData());
        QCOMPARE(pinned.out, "pinned " + root + " recursively\n");

        // A name published on A's command line is in the DHT at once: C resolves it.
        waited.restart();
        const auto published = a.run({u"name"_s, u"publish"_s, u"--quieter"_s, QString::fromLatin1(root)});
        QVERIFY2(published.ok(), published.err.constData());
        const auto resolved = c->run({u"name"_s, u"resolve"_s, QString::fromLatin1(published.out.trimmed())});
        QVERIFY2(resolved.ok(), resolved.err.constData());
        QCOMPARE(resolved.out, "/ipfs/" + root + '\n');
        QVERIFY2(waited.elapsed() < 10'000, qPrintable(QString::number(waited.elapsed())));
    }
};

QTEST_GUILESS_MAIN(TestNetwork)
#include "tst_network.moc"
