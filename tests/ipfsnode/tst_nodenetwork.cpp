// Two nodes' repositories joined by an in-process message network: the commands and the
// gateway of one reach content and names that only the other holds.

#include "memorynetwork.h"
#include "testfiles.h"

#include <command.h>
#include <exchange/garbagecollector.h>
#include <formats/multibase.h>
#include <keys/ed25519key.h>
#include <unixfs/directoryimporter.h>
#include <exchange/nodenetwork.h>
#include <servers/gateway.h>
#include <naming/namesystem.h>
#include <repo/pinstore.h>
#include <unixfs/dagpbnode.h>
#include <unixfs/unixfsreader.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace IpfsNode;
using IpfsNode::Testing::MemoryHub;

namespace {

using Clock = NodeNetwork::Clock;

struct Peer
{
    Peer(MemoryHub &hub, const QString &path, NodeNetwork::Options options = {})
        : repo(Repo::init(path, Ed25519Key::generate()).value()),
          network(hub.add(repo.identity()->peerIdBytes()), repo, options)
    {
    }
    QByteArray id() { return repo.identity()->peerIdBytes(); }

    Vorlet::Result<QJsonValue> run(const QString &path, const QStringList &arguments,
                                   const QHash<QString, QString> &options = {})
    {
        CommandRequest request;
        request.arguments = arguments;
        request.options = options;
        request.repoPath = repo.path();
        request.repo = repo;
        request.network = &network;
        return findCommand(path)->run(request);
    }

    Repo repo;
    NodeNetwork network;
};

Cid addSite(Repo &repo, const QString &folder)
{
    writeFiles(folder, {{u"index.html"_s, "<h1>a site</h1>"},
                        {u"vorlet.json"_s, R"({"name":"A"})"},
                        {u"posts/big.bin"_s, QByteArray(600'000, 'x')}});
    DirectoryImporter importer(repo.blocks(), ImportOptions{1, false, false});
    const Cid root = importer.add(QFile::encodeName(folder)).value().cid;
    // Imported blocks get their names on disk with the sync, as `add` does it.
    if (!repo.blocks().syncAll())
        qFatal("could not sync the imported blocks");
    return root;
}

// The replies of a gateway over `peer`'s repository and network to GET requests of `paths`.
std::vector<httplib::Result> gatewayGet(Peer &peer, const QList<std::string> &paths)
{
    Gateway gateway(peer.repo, *peer.repo.config());
    gateway.setNetwork(&peer.network);
    const int port = gateway.bind(u"127.0.0.1"_s, 0);
    if (port <= 0)
        qFatal("could not bind the gateway");
    std::thread serving([&gateway] { gateway.serve(); });
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30);
    std::vector<httplib::Result> replies;
    for (const std::string &path : paths)
        replies.push_back(client.Get(path));
    gateway.stop();
    serving.join();
    return replies;
}

} // namespace

class TestNodeNetwork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pinsContentOnlyAnotherNodeHolds()
    {
        QTemporaryDir dir;
        MemoryHub hub;
        Peer a(hub, dir.filePath(u"a"_s));
        Peer b(hub, dir.filePath(u"b"_s));
        const Cid site = addSite(a.repo, dir.filePath(u"site"_s));
        // Offline the pin fails as it always has; connected, the content is fetched first.
        CommandRequest offline;
        offline.arguments = {site.toString()};
        offline.repo = b.repo;
        QVERIFY(!findCommand(u"pin/add"_s)->run(offline));

        hub.connect(a.id(), b.id());
        const auto pinned = b.run(u"pin/add"_s, {u"/ipfs/"_s + site.toString() + u"/posts"_s});
        QVERIFY2(pinned, qPrintable(pinned ? QString() : pinned.error().message));
        const auto posts = UnixFsReader(b.repo.blocks()).walk(site, {"posts"});
        QVERIFY(posts);
        QCOMPARE(pinned->toObject()[u"Pins"_s].toArray(), QJsonArray{posts->toString()});
        QVERIFY(UnixFsReader(b.repo.blocks()).checkComplete(*posts));
        QCOMPARE(PinStore(b.repo).list().value(), QList<Cid>{*posts});

        // What nobody has fails with the missing block's name, not after the full time limit.
        const QString absent = Cid::forBlock(1, Codec::Raw, "nobody has this").toString();
        QCOMPARE(b.run(u"pin/add"_s, {absent}).error().message, u"ipld: could not find "_s + absent);
    }

    void resolvesAndServesAnotherNodesSite()
    {
        QTemporaryDir dir;
        MemoryHub hub;
        Peer a(hub, dir.filePath(u"a"_s));
        Peer b(hub, dir.filePath(u"b"_s));
        hub.connect(a.id(), b.id());
        // Each learns of the other from the connection, as the DHT does from a request.
        QVERIFY(a.network.dht().routingTable().add({b.id(), {MemoryHub::addressOf(b.id())}}));
        QVERIFY(b.network.dht().routingTable().add({a.id(), {MemoryHub::addressOf(a.id())}}));
        const Cid site = addSite(a.repo, dir.filePath(u"site"_s));
        const auto published = a.run(u"name/publish"_s, {site.toString()});
        QVERIFY2(published, qPrintable(published ? QString() : published.error().message));
        const QString name = published->toObject()[u"Name"_s].toString();

        const auto resolved = b.run(u"name/resolve"_s, {name});
        QVERIFY2(resolved, qPrintable(resolved ? QString() : resolved.error().message));
        QCOMPARE(resolved->toObject()[u"Path"_s].toString(), u"/ipfs/"_s + site.toString());
        QCOMPARE(b.run(u"name/resolve"_s, {QString::fromLatin1(Ed25519Key::generate().peerIdBase36())},
                       {{u"dht-timeout"_s, u"2s"_s}}).error().message,
                 u"could not resolve name"_s);

        const auto replies = gatewayGet(b, {"/ipns/" + name.toStdString() + "/vorlet.json",
                                            "/ipfs/" + site.toString().toStdString() + "/posts/big.bin"});
        const auto &document = replies[0];
        const auto &big = replies[1];
        QVERIFY(document);
        QCOMPARE(document->status, 200);
        QCOMPARE(document->body, std::string(R"({"name":"A"})"));
        QVERIFY(big);
        QCOMPARE(big->status, 200);
        QCOMPARE(big->body, std::string(600'000, 'x'));
    }

    void servesTheMissingIndexOfALocalFolder()
    {
        // Only the site's own block is here (a fetch that ended part-way): its index.html is
        // still fetched when the folder is asked for.
        QTemporaryDir dir;
        MemoryHub hub;
        Peer a(hub, dir.filePath(u"a"_s));
        Peer b(hub, dir.filePath(u"b"_s));
        hub.connect(a.id(), b.id());
        const Cid site = addSite(a.repo, dir.filePath(u"site"_s));
        QVERIFY(b.repo.blocks().put(site, a.repo.blocks().get(site).value()));
        const auto replies = gatewayGet(b, {"/ipfs/" + site.toString().toStdString() + '/'});
        QVERIFY(replies[0]);
        QCOMPARE(replies[0]->status, 200);
        QCOMPARE(replies[0]->body, std::string("<h1>a site</h1>"));
    }

    void providesAndRepublishesInTheBackground()
    {
        QTemporaryDir dir;
        MemoryHub hub;
        NodeNetwork::Options options;
        options.pinCheckInterval = std::chrono::milliseconds(50);
        options.republishInterval = std::chrono::milliseconds(50);
        Peer server(hub, dir.filePath(u"server"_s));
        options.bootstrapPeers = {{server.id(), {MemoryHub::addressOf(server.id())}}};
        Peer a(hub, dir.filePath(u"a"_s), options);
        const Cid site = addSite(a.repo, dir.filePath(u"site"_s));
        QVERIFY(PinStore(a.repo).add(site)); // as the command line's add pins it
        // Published offline, as the command line does: the record reaches the DHT later.
        const auto record = NameSystem(a.repo).publish(*a.repo.identity(), "/ipfs/" + site.toText(), std::chrono::hours(1));
        QVERIFY(record);
        a.network.start();
        QTRY_VERIFY(a.network.bootstrapped());
        QTRY_COMPARE(server.network.dht().providerStore().providers(site.multihash).value(0).id, a.id());
        const QByteArray name = "/ipns/" + a.id();
        auto kept = [&] { return server.network.dht().getValue(name, Clock::now()).value_or(QByteArray()); };
        QTRY_COMPARE(kept(), record->encode());

        const QString serverId = QString::fromLatin1(server.repo.identity()->peerIdBase58());
        QJsonObject config;
        config[u"Bootstrap"_s] = QJsonArray{QString(u"/ip4/127.0.0.1/tcp/4001/p2p/"_s + serverId),
                                            QString(u"/ip6/::1/tcp/4001/p2p/"_s + serverId),
                                            u"/dnsaddr/bootstrap.example/p2p/not-a-peer"_s};
        config[u"Routing"_s] = QJsonObject{{u"Type"_s, u"dhtclient"_s}};
        config[u"Reprovider"_s] = QJsonObject{{u"Interval"_s, u"1h30m"_s}, {u"Strategy"_s, u"roots"_s}};
        config[u"Ipns"_s] = QJsonObject{{u"RepublishPeriod"_s, u""_s}};
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"skipped the bootstrap address.*not-a-peer"_s));
        const NodeNetwork::Options read = NodeNetwork::optionsFromConfig(config);
        QCOMPARE(read.bootstrapPeers.size(), 1);
        QCOMPARE(read.bootstrapPeers.first().id, server.id());
        QCOMPARE(read.bootstrapPeers.first().addresses,
                 (QList<QByteArray>{QByteArray::fromHex("047f000001060fa1"),
                                    QByteArray::fromHex("2900000000000000000000000000000001060fa1")}));
        QCOMPARE(read.mode, Dht::Engine::Mode::Client);
        QCOMPARE(read.reprovideInterval, std::chrono::minutes(90));
        QCOMPARE(read.provideStrategy, Provider::Strategy::Roots);
        QCOMPARE(read.republishInterval, std::chrono::hours(4));
    }

    void announcesOnlyWhatIsDueAfterARestart_data()
    {
        QTest::addColumn<int>("intervalSeconds");
        QTest::addColumn<int>("offSeconds"); // how long the node stays off
        QTest::addColumn<bool>("announcedAgain");
        QTest::newRow("fresh") << 12 * 3600 << 0 << false;
        QTest::newRow("due") << 1 << 3 << true;
    }

    // What was announced is written down in the repository: after a restart a block announced
    // within the reprovide interval is not announced again, one whose interval has passed is,
    // and so is what was added while the node was off.
    void announcesOnlyWhatIsDueAfterARestart()
    {
        QFETCH(int, intervalSeconds);
        QFETCH(int, offSeconds);
        QFETCH(bool, announcedAgain);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"a"_s);
        Repo repo = Repo::init(path, Ed25519Key::generate()).value();
        const QByteArray id = repo.identity()->peerIdBytes();
        const Cid first = addSite(repo, dir.filePath(u"first"_s));
        QVERIFY(PinStore(repo).add(first));
        auto providedBy = [&id](Peer &server, const Cid &cid) {
            return server.network.dht().providerStore().providers(cid.multihash).value(0).id == id;
        };
        NodeNetwork::Options options;
        options.reprovideInterval = std::chrono::seconds(intervalSeconds);
        {
            MemoryHub hub;
            Peer server(hub, dir.filePath(u"server1"_s));
            options.bootstrapPeers = {{server.id(), {MemoryHub::addressOf(server.id())}}};
            NodeNetwork network(hub.add(id), repo, options);
            network.start();
            QTRY_VERIFY(providedBy(server, first));
            QTRY_VERIFY(QFile::exists(repo.filePath(u"provided"_s)));
        }
        writeFiles(dir.filePath(u"second"_s), {{u"index.html"_s, "<h1>added while off</h1>"}});
        DirectoryImporter importer(repo.blocks(), ImportOptions{1, false, false});
        const Cid second = importer.add(QFile::encodeName(dir.filePath(u"second"_s))).value().cid;
        QVERIFY(repo.blocks().syncAll());
        QVERIFY(PinStore(repo).add(second));
        QTest::qWait(offSeconds * 1000);

        MemoryHub hub;
        Peer server(hub, dir.filePath(u"server2"_s));
        options.bootstrapPeers = {{server.id(), {MemoryHub::addressOf(server.id())}}};
        NodeNetwork network(hub.add(id), Repo::open(path).value(), options);
        network.start();
        QTRY_VERIFY(providedBy(server, second));
        if (announcedAgain)
            QTRY_VERIFY(providedBy(server, first));
        QTest::qWait(500);
        QCOMPARE(providedBy(server, first), announcedAgain);
    }

    // An announcement that fails while the only DHT peer is silent for a moment is tried again
    // soon after, and reaches that peer, which kept its place in the routing table.
    void failedAnnouncementsAreTriedAgain()
    {
        QTemporaryDir dir;
        MemoryHub hub;
        Peer server(hub, dir.filePath(u"server"_s));
        NodeNetwork::Options options;
        options.bootstrapPeers = {{server.id(), {MemoryHub::addressOf(server.id())}}};
        options.provideTimeout = std::chrono::milliseconds(300);
        options.provideRetryAfter = std::chrono::milliseconds(200);
        Peer a(hub, dir.filePath(u"a"_s), options);
        a.network.start();
        QTRY_VERIFY(a.network.bootstrapped());
        QCOMPARE(a.network.dht().routingTable().size(), 1);
        hub.silence(server.id());
        const Cid site = addSite(a.repo, dir.filePath(u"site"_s));
        const auto provides = [&] {
            return server.network.dht().providerStore().providers(site.multihash).value(0).id == a.id();
        };
        a.network.provideNow(site, false);
        QTest::qWait(500);
        QVERIFY(!provides());
        hub.speak(server.id());
        QTRY_VERIFY_WITH_TIMEOUT(provides(), 5000);
    }

    // A routing table that runs low is refreshed long before the regular refresh: a node that
    // met none of its bootstrap peers at the start has them once they answer.
    void aLowTableIsRefreshedSoon()
    {
        QTemporaryDir dir;
        MemoryHub hub;
        Peer server(hub, dir.filePath(u"server"_s));
        hub.silence(server.id());
        NodeNetwork::Options options;
        options.bootstrapPeers = {{server.id(), {MemoryHub::addressOf(server.id())}}};
        options.bootstrapTimeout = std::chrono::milliseconds(300);
        options.lowCheckInterval = std::chrono::milliseconds(200);
        Peer a(hub, dir.filePath(u"a"_s), options);
        a.network.start();
        QTRY_VERIFY(a.network.bootstrapped());
        QCOMPARE(a.network.dht().routingTable().size(), 0);
        hub.speak(server.id());
        QTRY_COMPARE_WITH_TIMEOUT(a.network.dht().routingTable().size(), 1, 5000);
    }

    // `dht/findprovs` tells of each provider as it is found, while the lookup still waits on
    // silent peers.
    void findProvidersStreamsWhatItFinds()
    {
        QTemporaryDir dir;
        MemoryHub hub;
        Peer server(hub, dir.filePath(u"server"_s));
        std::vector<std::unique_ptr<Peer>> silent;
        NodeNetwork::Options options;
        options.bootstrapPeers = {{server.id(), {MemoryHub::addressOf(server.id())}}};
        for (int i = 0; i < 3; ++i) {
            silent.push_back(std::make_unique<Peer>(hub, dir.filePath(u"silent%1"_s.arg(i))));
            options.bootstrapPeers.append({silent.back()->id(), {MemoryHub::addressOf(silent.back()->id())}});
        }
        Peer a(hub, dir.filePath(u"a"_s), options);
        a.network.start();
        QTRY_VERIFY(a.network.bootstrapped());
        QCOMPARE(a.network.dht().routingTable().size(), 4);
        for (const auto &peer : silent)
            hub.silence(peer->id());
        const Cid cid = Cid::forBlock(1, Codec::Raw, "provided elsewhere");
        const QByteArray provider = Ed25519Key::generate().peerIdBytes();
        server.network.dht().providerStore().add(cid.multihash, {provider, {}});

        CommandRequest request;
        request.arguments = {cid.toString()};
        request.repo = a.repo;
        request.network = &a.network;
        const auto writer = findCommand(u"dht/findprovs"_s)->open(request);
        QVERIFY(writer);
        QElapsedTimer took;
        took.start();
        QList<QPair<qint64, QByteArray>> lines;
        QVERIFY((*writer)([&](const char *data, qsizetype size) {
            lines.append({took.elapsed(), QByteArray(data, size)});
            return true;
        }));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].second.endsWith('\n'), lines[0].second.constData());
        QCOMPARE(QJsonDocument::fromJson(lines[0].second)[u"Responses"_s][0][u"ID"_s].toString(),
                 QString::fromLatin1(base58Encode(provider)));
        QVERIFY2(lines[0].first < 1000 && took.elapsed() - lines[0].first > 1000,
                 qPrintable(u"found at %1 ms, done at %2 ms"_s.arg(lines[0].first).arg(took.elapsed())));
    }

    // Clients that read a large file at 4 KB/s, four times as many as the gateway has workers: the
    // honest requests that follow, for a page or for the whole file, are all answered in time.
    void slowReadersStarveNoOne()
    {
        QTemporaryDir dir;
        Repo repo = Repo::init(dir.filePath(u"repo"_s), Ed25519Key::generate()).value();
        const QByteArray large = randomBytes(8 * 1024 * 1024, 77);
        writeFiles(dir.filePath(u"site"_s), {{u"index.html"_s, "<h1>small</h1>"}, {u"large.bin"_s, large}});
        DirectoryImporter importer(repo.blocks(), ImportOptions{1, false, false});
        const Cid site = importer.add(QFile::encodeName(dir.filePath(u"site"_s))).value().cid;
        QVERIFY(repo.blocks().syncAll());
        Gateway gateway(repo, *repo.config());
        const int port = gateway.bind(u"127.0.0.1"_s, 0);
        QVERIFY(port > 0);
        std::thread serving([&gateway] { gateway.serve(); });
        const std::string large_path = "/ipfs/" + site.toString().toStdString() + "/large.bin";

        // Each slow client asks again as soon as its reply ends.
        const auto ask = [&]() {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const int small = 4096;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(quint16(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const std::string head = "GET " + large_path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
                || ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) != ssize_t(head.size()))
                qFatal("a slow client could not ask");
            return fd;
        };
        std::vector<int> slow;
        for (int i = 0; i < 200; ++i)
            slow.push_back(ask());
        std::atomic<bool> reading = true;
        std::thread readers([&] {
            char buffer[1024];
            while (reading) {
                for (int &fd : slow) {
                    const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT); // 4 KB a second
                    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                        ::close(fd);
                        fd = ask();
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });
        // A failed check returns at once: the readers and the gateway end all the same, as
        // threads still running when theirs are destroyed would end the whole run.
        const auto finish = qScopeGuard([&] {
            reading = false;
            readers.join();
            for (const int fd : slow)
                ::close(fd);
            gateway.stop();
            serving.join();
        });
        QTest::qWait(2500);

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
        // Under the sanitizers the readers make the gateway's work bound by the processor: the
        // runtime maps and unmaps each block-sized buffer a reply reads, with its shadow. Under
        // ThreadSanitizer the run took 93 CPU seconds (63 of them in the kernel, on twelve
        // processors at once) where the plain build takes 4.4; the first honest requests then
        // waited 12 and 39 s, those after them 1 ms for the page and 2.4 s for the whole file.
        // Under AddressSanitizer, alone on the machine: 44 CPU seconds (32.5 in the kernel:
        // 40,018 mmap, 17,705 munmap and 55,089 madvise calls) against 5.1, and the first
        // request for the whole file took 9.4 s. Those runs check that every request is
        // answered whole, and the races and faults; how soon, the plain build checks.
        constexpr int answerSeconds = 120;
        constexpr bool timed = false;
#else
        constexpr int answerSeconds = 5;
        constexpr bool timed = true;
#endif
        for (int i = 0; i < 10; ++i) {
            httplib::Client client("127.0.0.1", port);
            client.set_connection_timeout(answerSeconds);
            client.set_read_timeout(answerSeconds);
            QElapsedTimer took;
            took.start();
            const bool whole = i % 2 == 1;
            const auto reply = client.Get(whole ? large_path : "/ipfs/" + site.toString().toStdString() + "/index.html");
            QVERIFY2(reply, qPrintable(u"request %1 got no answer in %2 ms"_s.arg(i).arg(took.elapsed())));
            QCOMPARE(reply->status, 200);
            QVERIFY2(!timed || took.elapsed() < 5000, qPrintable(u"request %1 took %2 ms"_s.arg(i).arg(took.elapsed())));
            if (whole)
                QVERIFY(QByteArray::fromStdString(reply->body) == large);
        }
    }

    void providesAsTheStrategySays_data()
    {
        QTest::addColumn<Provider::Strategy>("strategy");
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<bool>("rootProvided");
        QTest::addColumn<bool>("fileProvided"); // a file inside a folder of the site
        using S = Provider::Strategy;
        QTest::newRow("all-unpinned") << S::All << false << true << true;
        QTest::newRow("all-pinned") << S::All << true << true << true;
        QTest::newRow("pinned-unpinned") << S::Pinned << false << false << false;
        QTest::newRow("pinned-pinned") << S::Pinned << true << true << true;
        QTest::newRow("roots-pinned") << S::Roots << true << true << false;
    }

    // What is added or pinned once the node runs is announced at once (far sooner than the
    // next look at the pins), with the blocks below it as far as the strategy says.
    void providesAsTheStrategySays()
    {
        QFETCH(Provider::Strategy, strategy);
        QFETCH(bool, pinned);
        QFETCH(bool, rootProvided);
        QFETCH(bool, fileProvided);
        QTemporaryDir dir;
        MemoryHub hub;
        Peer server(hub, dir.filePath(u"server"_s));
        NodeNetwork::Options options;
        options.provideStrategy = strategy;
        options.bootstrapPeers = {{server.id(), {MemoryHub::addressOf(server.id())}}};
        Peer a(hub, dir.filePath(u"a"_s), options);
        a.network.start();
        QTRY_VERIFY(a.network.bootstrapped());
        const Cid site = addSite(a.repo, dir.filePath(u"site"_s));
        const Cid file = UnixFsReader(a.repo.blocks()).walk(site, {"posts", "big.bin"}).value();
        if (pinned)
            QVERIFY(PinStore(a.repo).add(site));
        a.network.provide(site, pinned);
        const auto provides = [&](const Cid &cid) {
            return server.network.dht().providerStore().providers(cid.multihash).value(0).id == a.id();
        };
        // Until what should be announced is, then a little longer for what should not be.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000 && !((!rootProvided || provides(site)) && (!fileProvided || provides(file))))
            QTest::qWait(20);
        QTest::qWait(500);
        QCOMPARE(provides(site), rootProvided);
        QCOMPARE(provides(file), fileProvided);
    }
    void pinningAnEditWalksOnlyItsNewBlocks_data()
    {
        QTest::addColumn<bool>("online"); // the pin fetches what is missing; offline it checks
        QTest::addColumn<QString>("removal"); // of blocks, between the two pins
        for (const bool online : {true, false}) {
            const char *how = online ? "online" : "offline";
            QTest::addRow("%s, no removal", how) << online << QString();
            QTest::addRow("%s, removal by this node", how) << online << u"here"_s;
            QTest::addRow("%s, removal by another process", how) << online << u"elsewhere"_s;
        }
    }

    // An edit's new root shares most of its DAG with the version pinned before: the walk that
    // brings the new DAG in reads only what is new, until blocks are removed from the store (by a
    // collection of this node or of another process on the repository), after which it reads the
    // whole DAG again. A block taken from under the store by hand shows what the walk reads.
    void pinningAnEditWalksOnlyItsNewBlocks()
    {
        QFETCH(bool, online);
        QFETCH(QString, removal);
        QTemporaryDir dir;
        MemoryHub hub;
        Peer server(hub, dir.filePath(u"server"_s));
        NodeNetwork::Options options;
        options.bootstrapPeers = {{server.id(), {MemoryHub::addressOf(server.id())}}};
        Peer a(hub, dir.filePath(u"a"_s), options);
        a.network.start();
        QTRY_VERIFY(a.network.bootstrapped());
        const QString folder = dir.filePath(u"site"_s);
        const Cid first = addSite(a.repo, folder);
        const auto pin = [&](const Cid &cid) {
            if (online)
                return a.run(u"pin/add"_s, {cid.toString()});
            CommandRequest offline;
            offline.arguments = {cid.toString()};
            offline.repo = a.repo;
            return findCommand(u"pin/add"_s)->run(offline);
        };
        const auto pinned = pin(first);
        QVERIFY2(pinned, qPrintable(pinned ? QString() : pinned.error().message));

        if (!removal.isEmpty()) {
            const QByteArray stray = "a block no pin keeps";
            QVERIFY(a.repo.blocks().put(Cid{1, Codec::Raw, sha256Multihash(stray)}, stray));
            Repo other = Repo::open(a.repo.path()).value();
            const auto collected = GarbageCollector::collect(removal == u"here"_s ? a.repo : other,
                                                             std::chrono::seconds(10));
            QVERIFY(collected);
            QCOMPARE(collected->removed.size(), 1);
        }

        QVERIFY(writeFiles(folder, {{u"index.html"_s, "<h1>an edited site</h1>"}}));
        DirectoryImporter importer(a.repo.blocks(), ImportOptions{1, false, false});
        const Cid second = importer.add(QFile::encodeName(folder)).value().cid;
        QVERIFY(a.repo.blocks().syncAll());
        const Cid big = UnixFsReader(a.repo.blocks()).walk(second, {"posts", "big.bin"}).value();
        const Cid leaf = *Cid::fromBytes(DagPbNode::decode(a.repo.blocks().get(big).value())->links.value(0).hash);
        const QByteArray name = base32Encode(leaf.multihash, true);
        const QString file = a.repo.filePath(u"blocks/"_s) + QString::fromLatin1(name.right(3).left(2) + '/' + name);
        QVERIFY(QFile::remove(file + u".data"_s) || QFile::remove(file + u".wrap"_s)); // kept whole, or as its bytes
        QVERIFY(!a.repo.blocks().has(leaf));

        if (!online) {
            QCOMPARE(bool(pin(second)), removal.isEmpty());
            return;
        }
        const auto fetched = a.network.fetchDag(second, std::chrono::seconds(2));
        QCOMPARE(bool(fetched), removal.isEmpty());
        if (!removal.isEmpty())
            return;
        // The pin of the edit announces what is new in it.
        QVERIFY(a.run(u"pin/add"_s, {second.toString()}));
        const Cid index = UnixFsReader(a.repo.blocks()).walk(second, {"index.html"}).value();
        QTRY_COMPARE(server.network.dht().providerStore().providers(index.multihash).value(0).id, a.id());
    }
    void gatewayKeepsAnotherNodesNameForItsTtl_data()
    {
        QTest::addColumn<QString>("ttl");
        QTest::addColumn<int>("waitMs"); // after the name points elsewhere
        QTest::addColumn<QByteArray>("served");
        QTest::newRow("within its ttl") << u"1h"_s << 0 << QByteArray(R"({"name":"A"})");
        QTest::newRow("past its ttl") << u"500ms"_s << 1000 << QByteArray(R"({"name":"B"})");
    }

    // The gateway resolves another node's name once while its record's TTL holds, not at each
    // request.
    void gatewayKeepsAnotherNodesNameForItsTtl()
    {
        QFETCH(QString, ttl);
        QFETCH(int, waitMs);
        QFETCH(QByteArray, served);
        QTemporaryDir dir;
        MemoryHub hub;
        Peer a(hub, dir.filePath(u"a"_s));
        Peer b(hub, dir.filePath(u"b"_s));
        hub.connect(a.id(), b.id());
        QVERIFY(a.network.dht().routingTable().add({b.id(), {MemoryHub::addressOf(b.id())}}));
        QVERIFY(b.network.dht().routingTable().add({a.id(), {MemoryHub::addressOf(a.id())}}));
        const QString folder = dir.filePath(u"site"_s);
        const Cid first = addSite(a.repo, folder);
        const auto published = a.run(u"name/publish"_s, {first.toString()}, {{u"ttl"_s, ttl}});
        QVERIFY2(published, qPrintable(published ? QString() : published.error().message));
        const std::string page = "/ipns/" + published->toObject()[u"Name"_s].toString().toStdString() + "/vorlet.json";
        const auto before = gatewayGet(b, {page});
        QVERIFY(before[0]);
        QCOMPARE(before[0]->body, std::string(R"({"name":"A"})"));

        QVERIFY(writeFiles(folder, {{u"vorlet.json"_s, R"({"name":"B"})"}}));
        DirectoryImporter importer(a.repo.blocks(), ImportOptions{1, false, false});
        const Cid second = importer.add(QFile::encodeName(folder)).value().cid;
        QVERIFY(a.repo.blocks().syncAll());
        QVERIFY(a.run(u"name/publish"_s, {second.toString()}, {{u"ttl"_s, ttl}}));
        QTest::qWait(waitMs);
        const auto after = gatewayGet(b, {page});
        QVERIFY(after[0]);
        QCOMPARE(QByteArray::fromStdString(after[0]->body), served);
    }
};

QTEST_GUILESS_MAIN(TestNodeNetwork)
#include "tst_nodenetwork.moc"
