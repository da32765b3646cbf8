/*
 * Runs a real node daemon and checks what it answers on its command line, its HTTP API and its
 * gateway, and how it starts and stops. initTestCase starts one shared node and adds a small site
 * to it; the tests of requests and commands use that node, and those that stop, signal or
 * reconfigure a daemon build a node of their own. The slots run in the order they are declared and
 * leave state in the shared node: keys, published names, pins. Garbage collections run in the
 * middle, so the site has to stay pinned for the tests after them.
 */
#include "nodefixture.h"
#include "nodehttp.h"
#include "rawconnection.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>

using namespace Qt::StringLiterals;

namespace {

// The fixed seed gives the same bytes on each run, and a shorter result is the beginning of a
// longer one. The values cover 0 to 255, so the data does not read as text, which the binary row
// of contentTypes relies on.
QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, '\0');
    QRandomGenerator generator(42);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(generator.bounded(256));
    return data;
}

void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

} // namespace

class TestDaemon : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that the node is created inside initTestCase, where a failed start is a
    // failed check, and destroyed in cleanupTestCase, before the test object itself goes.
    std::unique_ptr<NodeFixture> m_node;
    QTemporaryDir m_site;
    // The text of the site's root identifier, set once by initTestCase. The data tables cannot
    // hold it, so they write CID or SITE, which the tests replace with it.
    QString m_siteCid;
    // The content of posts/big.bin. Its 300000 bytes are more than the 262144 that IPFS puts in
    // one chunk by default, so the file takes more than one block and a range can cross from one
    // into the next.
    QByteArray m_big;

    // Uses POST, since the API refuses other methods (see transportRules). The text goes into the
    // request target as it is, so an argument that needs escaping has to come escaped.
    Reply api(const QByteArray &pathAndQuery, const httplib::Headers &headers = {})
    {
        return request(m_node->apiPort(), "POST", "/api/v0/" + pathAndQuery, headers);
    }

private Q_SLOTS:
    // A failed check here keeps Qt Test from running the test functions at all, so they can take a
    // ready node and a valid m_siteCid for granted.
    void initTestCase()
    {
        m_node = std::make_unique<NodeFixture>();
        QVERIFY2(m_node->isReady(), qPrintable(m_node->errorString()));
        QVERIFY(m_node->daemonOutput().contains("API server listening on /ip4/127.0.0.1/tcp/"));
        m_big = randomBytes(300000);
        writeFile(m_site.filePath(u"index.html"_s), "<!DOCTYPE html><p>home</p>\n");
        writeFile(m_site.filePath(u"assets/style.css"_s), "p{color:red}\n");
        writeFile(m_site.filePath(u"posts/big.bin"_s), m_big);
        // The add below does not ask for hidden files, so this one must stay out of the site;
        // gatewayPaths expects a 404 for it.
        writeFile(m_site.filePath(u"posts/.secret"_s), "hidden\n");
        // The command line works while the daemon runs.
        const auto added = m_node->run({u"add"_s, u"-r"_s, m_site.path(), u"--cid-version=1"_s, u"--quieter"_s});
        QVERIFY2(added.ok(), added.err.constData());
        // With --quieter the add prints nothing but the root's identifier, so the trimmed output
        // is the identifier itself.
        m_siteCid = QString::fromLatin1(added.out.trimmed());
        // A version 1 identifier of a dag-pb node hashed with SHA-256 begins with bafybei in
        // base32; a raw block would begin with bafkrei.
        QVERIFY(m_siteCid.startsWith(u"bafybei"_s));
    }

    void cleanupTestCase() { m_node.reset(); }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("expected"); // exact body, or the keys that must be present
        // With no peers the list is null, not an empty array. The value begins with a brace, so
        // replies() compares the whole body.
        QTest::newRow("swarm-peers-none") << "swarm/peers"_ba << "{\"Peers\":null}"_ba;
        QTest::newRow("stats-bw") << "stats/bw"_ba << "TotalIn TotalOut RateIn RateOut"_ba;
        QTest::newRow("version") << "version"_ba << "Version Repo System"_ba;
        QTest::newRow("id") << "id"_ba << "ID PublicKey Addresses"_ba;
        QTest::newRow("repo-stat") << "repo/stat"_ba << "RepoSize StorageMax NumObjects RepoPath Version"_ba;
    }

    void replies()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, expected);
        const Reply reply = api(path);
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.header("Content-Type").startsWith("application/json"));
        // The two kinds of expectation are told apart by the first character: a brace means the
        // exact body, to which the daemon adds a newline, and anything else is a list of keys
        // separated by spaces.
        if (expected.startsWith('{')) {
            QCOMPARE(reply.body, expected + '\n');
            return;
        }
        const QJsonObject object = reply.json();
        for (const QByteArray &key : expected.split(' '))
            QVERIFY2(object.contains(QString::fromLatin1(key)), key.constData());
        if (path == "repo/stat")
            QCOMPARE(object[u"RepoPath"_s].toString(), m_node->repoPath());
        // A peer identifier made from an Ed25519 key begins with 12D3KooW in base58, so this also
        // shows which kind of key the node was given.
        if (path == "id") {
            QVERIFY(object[u"ID"_s].toString().startsWith(u"12D3KooW"_s));
            QVERIFY(object[u"Addresses"_s].isArray());
        }
    }

    // An empty origin or agent adds no such header to the request. The body is the beginning of
    // the expected reply, so an empty one accepts any body and only the status counts.
    void transportRules_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<QByteArray>("agent");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("get-refused") << "GET"_ba << "/api/v0/id"_ba << ""_ba << ""_ba << 405 << "405 - Method Not Allowed"_ba;
        QTest::newRow("put-refused") << "PUT"_ba << "/api/v0/id"_ba << ""_ba << ""_ba << 405 << "405 - Method Not Allowed"_ba;
        QTest::newRow("foreign-origin") << "POST"_ba << "/api/v0/id"_ba << "https://evil.example"_ba << ""_ba << 403 << "403 - Forbidden"_ba;
        // The port is known only once the node runs, so PORT is filled in by the test. The API's
        // own address is the one origin here that is let in.
        QTest::newRow("own-origin") << "POST"_ba << "/api/v0/version"_ba << "http://127.0.0.1:PORT"_ba << ""_ba << 200 << ""_ba;
        // A browser's User-Agent with no Origin is refused, while the rows that send neither
        // header get as far as the command itself.
        QTest::newRow("browser-without-origin") << "POST"_ba << "/api/v0/id"_ba << ""_ba << "Mozilla/5.0"_ba << 403 << "403 - Forbidden"_ba;
        QTest::newRow("unknown-command") << "POST"_ba << "/api/v0/nosuch"_ba << ""_ba << ""_ba << 404 << "404 page not found"_ba;
        // The config command works on the command line, as listensOnLoopbackOnly uses it, but over
        // the API it must look just like a command that does not exist.
        QTest::newRow("local-only-command") << "POST"_ba << "/api/v0/config?arg=Identity"_ba << ""_ba << ""_ba << 404 << "404 page not found"_ba;
        // A missing argument is a fault of the request: status 400 with plain text. An argument
        // that is there but makes the command fail, as in the next two rows, gives 500 with a JSON
        // error.
        QTest::newRow("missing-argument") << "POST"_ba << "/api/v0/name/publish"_ba << ""_ba << ""_ba << 400 << "argument \"ipfs-path\" is required"_ba;
        QTest::newRow("bad-cid") << "POST"_ba << "/api/v0/pin/add?arg=notacid"_ba << ""_ba << ""_ba << 500 << "{\"Code\":0"_ba;
        QTest::newRow("unknown-key") << "POST"_ba << "/api/v0/name/publish?arg=QmUNLLsPACCz1vLxQVkXqqLX5R1X345qqfHbsf67hvA3Nn&key=nokey"_ba
                                     << ""_ba << ""_ba << 500 << "{\"Code\":0,\"Message\":\"no key by the given name was found\",\"Type\":\"error\"}"_ba;
        QTest::newRow("webui") << "GET"_ba << "/webui"_ba << ""_ba << ""_ba << 200 << "<!DOCTYPE html>"_ba;
    }

    void transportRules()
    {
#ifndef VORLET_OWN_NODE
        // QSKIP leaves only the current row; the other rows run against a bundled node too.
        if (QByteArray(QTest::currentDataTag()) == "webui" || QByteArray(QTest::currentDataTag()) == "local-only-command")
            QSKIP("a bundled node answers these its own way");
#endif
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, origin);
        QFETCH(QByteArray, agent);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        httplib::Headers headers;
        if (!origin.isEmpty())
            headers.emplace("Origin", origin.replace("PORT", QByteArray::number(m_node->apiPort())).toStdString());
        if (!agent.isEmpty())
            headers.emplace("User-Agent", agent.toStdString());
        const Reply reply = request(m_node->apiPort(), method, target, headers);
        QCOMPARE(reply.status, status);
        QVERIFY2(reply.body.startsWith(body), reply.body.constData());
        // A 405 has to name the methods that would be accepted, whichever method was refused.
        if (status == 405)
            QCOMPARE(reply.header("Allow"), "OPTIONS, POST"_ba);
    }

    // The statuses are the other way round from the API port, where GET is the refused method:
    // here POST gives 405 and GET gives 404, because the gateway has no such path.
    void gatewayNeverServesApi()
    {
        QCOMPARE(request(m_node->gatewayPort(), "POST", "/api/v0/id").status, 405);
        QCOMPARE(request(m_node->gatewayPort(), "GET", "/api/v0/id").status, 404);
    }

    // Follows one name through its life: the key is made on the command line, the record is
    // published and resolved over the API, the gateway serves the site through it, and then the
    // name is moved while a connection to the gateway stays open.
    void publishResolveAndServe()
    {
        const auto generated = m_node->run({u"key"_s, u"gen"_s, u"site"_s});
        QVERIFY2(generated.ok(), generated.err.constData());
        const QByteArray name = generated.out.trimmed();
        // key=site picks the key generated above, so the answer has to carry that key's name and
        // not the node's own. allow-offline lets the publish succeed though the node has no peers.
        const Reply published = api("name/publish?arg=" + m_siteCid.toLatin1()
                                    + "&allow-offline=1&key=site&quieter=1&lifetime=7200h");
        QCOMPARE(published.status, 200);
        QCOMPARE(published.json()[u"Name"_s].toString().toLatin1(), name);
        QCOMPARE(published.json()[u"Value"_s].toString(), u"/ipfs/"_s + m_siteCid);
        const Reply resolved = api("name/resolve?arg=" + name);
        QCOMPARE(resolved.body, "{\"Path\":\"/ipfs/" + m_siteCid.toLatin1() + "\"}\n");

        const int gateway = m_node->gatewayPort();
        const Reply index = request(gateway, "GET", "/ipns/" + name + "/");
        QCOMPARE(index.status, 200);
        QCOMPARE(index.body, "<!DOCTYPE html><p>home</p>\n"_ba);
        QCOMPARE(index.header("Content-Type"), "text/html"_ba);
        const Reply big = request(gateway, "GET", "/ipns/" + name + "/posts/big.bin");
        QCOMPARE(big.status, 200);
        QCOMPARE(big.body, m_big);
        // Both ends of a range count, so 262140-262150 is 11 bytes: four before offset 262144 and
        // seven from it on. With chunks of that size the reply is put together from two blocks.
        const Reply range = request(gateway, "GET", "/ipns/" + name + "/posts/big.bin",
                                    {{"Range", "bytes=262140-262150"}});
        QCOMPARE(range.status, 206);
        QCOMPARE(range.body, m_big.mid(262140, 11));
        // A HEAD reply has to give the length of the whole file although it sends none of it.
        const Reply head = request(gateway, "HEAD", "/ipfs/" + m_siteCid.toLatin1() + "/posts/big.bin");
        QCOMPARE(head.status, 200);
        QCOMPARE(head.header("Content-Length"), QByteArray::number(m_big.size()));
        // The header lists the identifier of each step of the path: the site, posts and big.bin
        // make three, with the site's root first.
        QCOMPARE(head.header("X-Ipfs-Roots").split(',').size(), 3);
        QVERIFY(head.header("X-Ipfs-Roots").startsWith(QByteArray(m_siteCid.toLatin1() + ',')));
        QCOMPARE(request(gateway, "GET", "/ipfs/" + m_siteCid.toLatin1() + "/assets/style.css").header("Content-Type"),
                 "text/css; charset=utf-8"_ba);

        // A page through the name goes again with the time of its own request, and as soon as
        // the name points elsewhere, from its new path, on a connection kept open too.
        // The site's blocks are older than the window in which a changed block would not show,
        // as a served site's are: its pages are kept, and go again as they were.
        QTest::qWait(2500);
        // One client serves the requests before and after the name moves, so the last one shows
        // that neither the open connection nor a kept page holds on to the old path.
        httplib::Client client("127.0.0.1", gateway);
        client.set_keep_alive(true);
        const std::string page = "/ipns/" + name.toStdString() + "/";
        for (int i = 0; i < 3; ++i) {
            const auto again = client.Get(page);
            QVERIFY(again);
            QCOMPARE(QByteArray::fromStdString(again->body), index.body);
            QVERIFY(again->has_header("Last-Modified"));
            // A page under a name can change at any time, so it carries a Last-Modified but no
            // Cache-Control that would let a client keep it.
            QVERIFY(!again->has_header("Cache-Control"));
        }
        // The name now points at the posts folder. That folder has no index.html, so the same page
        // becomes a listing, and big.bin is found directly below the name.
        const Reply moved = api("name/publish?arg=/ipfs/" + m_siteCid.toLatin1()
                                + "/posts&allow-offline=1&key=site&quieter=1&lifetime=7200h");
        QCOMPARE(moved.status, 200);
        const auto elsewhere = client.Get(page);
        QVERIFY(elsewhere);
        QCOMPARE(elsewhere->status, 200);
        QVERIFY(QByteArray::fromStdString(elsewhere->body) != index.body);
        QCOMPARE(request(gateway, "GET", "/ipns/" + name + "/big.bin").body, m_big);
    }

    void gatewayPaths_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("expected"); // a piece of the body, or the Location
        // CID is replaced in both the path and the expected text, since a redirect repeats the
        // identifier in its Location.
        QTest::newRow("folder-without-slash") << "/ipfs/CID/posts"_ba << 301 << "/ipfs/CID/posts/"_ba;
        QTest::newRow("listing") << "/ipfs/CID/posts/"_ba << 200 << "big.bin"_ba;
        QTest::newRow("hidden-left-out") << "/ipfs/CID/posts/.secret"_ba << 404 << "no link named \".secret\""_ba;
        QTest::newRow("missing") << "/ipfs/CID/nothing.html"_ba << 404 << "no link named \"nothing.html\""_ba;
        QTest::newRow("invalid-cid") << "/ipfs/bafyNOTVALID/"_ba << 400 << "invalid path"_ba;
        // A well-formed name that the node holds no record for gives 400, not the 404 of a path
        // that leads nowhere.
        QTest::newRow("unknown-name") << "/ipns/k51qzi5uqu5dgy8qsq67hbz73jqkw87l3fgf4a91qb0d9b5173tir7n4vxk1oe/"_ba << 400
                                      << "could not resolve name"_ba;
        // The empty expectation is contained in any body, so this row checks the status alone.
        QTest::newRow("unknown-top") << "/other"_ba << 404 << ""_ba;
    }

    void gatewayPaths()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, expected);
        path.replace("CID", m_siteCid.toLatin1());
        expected.replace("CID", m_siteCid.toLatin1());
        const Reply reply = request(m_node->gatewayPort(), "GET", path);
        QCOMPARE(reply.status, status);
        if (status == 301)
            QCOMPARE(reply.header("Location"), expected);
        else
            QVERIFY2(reply.body.contains(expected), reply.body.constData());
    }

    // A small file asked for again gets the same reply, and each request still gets what it
    // asks for: a part, a 304, the block itself. Once its block is collected it is not served,
    // neither on a new connection nor to the same head on one kept alive.
    void repeatedRequests()
    {
        const int gateway = m_node->gatewayPort();
        const QByteArray page = "/ipfs/" + m_siteCid.toLatin1() + "/index.html";
        const Reply first = request(gateway, "GET", page);
        QCOMPARE(first.status, 200);
        // The second pass repeats each kind of request after all the others have been made, so a
        // reply kept for one kind must not turn up as the answer to another.
        for (int i = 0; i < 2; ++i) {
            const Reply again = request(gateway, "GET", page);
            QCOMPARE(again.status, 200);
            QCOMPARE(again.body, first.body);
            // Comparing all headers means that a reply by identifier must carry nothing that
            // changes from one request to the next, such as the time of the request.
            QVERIFY(again.headers == first.headers);
            const Reply head = request(gateway, "HEAD", page);
            QCOMPARE(head.header("Content-Length"), first.header("Content-Length"));
            QVERIFY(head.body.isEmpty());
            // Bytes 0 to 8 are nine, the length of <!DOCTYPE.
            QCOMPARE(request(gateway, "GET", page, {{"Range", "bytes=0-8"}}).body, "<!DOCTYPE"_ba);
            QCOMPARE(request(gateway, "GET", page, {{"If-None-Match", first.header("Etag").toStdString()}}).status, 304);
            QCOMPARE(request(gateway, "GET", page, {{"Accept", "application/vnd.ipld.raw"}}).header("Content-Type"),
                     "application/vnd.ipld.raw"_ba);
            QCOMPARE(request(gateway, "GET", page + "?format=raw").header("Content-Type"), "application/vnd.ipld.raw"_ba);
        }

        QTemporaryDir dir;
        writeFile(dir.filePath(u"loose.txt"_s), "not pinned\n");
        // Added without a pin, so that the collection below takes it; the site itself is pinned
        // and stays.
        const auto added = m_node->run({u"add"_s, u"--quieter"_s, u"--pin=false"_s, u"--cid-version=1"_s, dir.filePath(u"loose.txt"_s)});
        QVERIFY2(added.ok(), added.err.constData());
        const QByteArray loose = "/ipfs/" + added.out.trimmed();
        // Asked twice on purpose: by the second time the node may answer from what it kept of the
        // first, and that is what must be gone after the collection.
        QCOMPARE(request(gateway, "GET", loose).body, "not pinned\n"_ba);
        QCOMPARE(request(gateway, "GET", loose).body, "not pinned\n"_ba);
        // On a kept-alive connection the same head gets the same bytes, the file's and its CAR's
        // (whose end is its last chunk).
        const QList<QPair<QByteArray, QByteArray>> asked{{loose, "not pinned\n"},
                                                         {loose + "?format=car", "\r\n0\r\n\r\n"}};
        // The connections are kept outside the loop so that they are still open after the
        // collection, when the same heads are sent on them again.
        std::vector<std::unique_ptr<RawConnection>> kept;
        // Builds the request for both rounds, so the bytes sent after the collection are identical
        // to those sent before it. The empty line at the end closes the head.
        const auto head = [](const QByteArray &target) -> QByteArray {
            return "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
        };
        for (const auto &[target, end] : asked) {
            kept.push_back(std::make_unique<RawConnection>(gateway));
            RawConnection &connection = *kept.back();
            QByteArrayList replies;
            for (int i = 0; i < 2; ++i) {
                QVERIFY(connection.send(head(target)));
                QByteArray reply;
                const QDeadlineTimer deadline(10000);
                // The connection stays open after a reply, so no end of stream marks where it
                // stops. The loop reads in short turns until the known last bytes have come, or
                // gives up after ten seconds, and the checks below then fail.
                while (!reply.endsWith(end) && !deadline.hasExpired())
                    reply += connection.receiveAll(50);
                replies.append(reply);
            }
            QVERIFY2(replies[0].startsWith("HTTP/1.1 200 OK\r\n"), replies[0].constData());
            // The status line and headers are part of the comparison, not only the body.
            QCOMPARE(replies[1], replies[0]);
        }
        const auto collected = m_node->run({u"repo"_s, u"gc"_s});
        QVERIFY2(collected.ok(), collected.err.constData());
        // The collection prints what it removed, which shows that the file's block really went
        // before it is asked for again.
        QVERIFY2(collected.out.contains(added.out.trimmed()), collected.out.constData());
        // Online the node looks for it in the network, where no peer has it.
        QVERIFY(request(gateway, "GET", loose, {}, 3).status != 200);
        for (qsizetype i = 0; i < asked.size(); ++i)
            QVERIFY(kept[i]->send(head(asked[i].first)));
        // No reply within the time is accepted as well, as the node may still be looking in the
        // network; only a 200 would mean that the removed bytes were served.
        for (const auto &connection : kept)
            QVERIFY(!connection->receiveAll(1500).startsWith("HTTP/1.1 200"));
    }

    // A path walked before leads to its file only while the folders on the way are stored: once
    // a collection has removed them (the file itself pinned, and kept) the path is walked again,
    // and fails, while the file is still served by its own identifier.
    void collectedFolderIsWalkedAgain()
    {
        const int gateway = m_node->gatewayPort();
        QTemporaryDir dir;
        writeFile(dir.filePath(u"site/sub/page.txt"_s), "kept page\n");
        const auto added = m_node->run({u"add"_s, u"-r"_s, u"--quieter"_s, u"--pin=false"_s, u"--cid-version=1"_s,
                                        dir.filePath(u"site"_s)});
        QVERIFY2(added.ok(), added.err.constData());
        const QByteArray path = "/ipfs/" + added.out.trimmed() + "/sub/page.txt";
        const httplib::Headers part{{"Range", "bytes=0-3"}}; // never answered from a kept reply
        QByteArray file;
        // The first request walks the path, the second can use what the node remembers of that
        // walk; both must give the same part.
        for (int i = 0; i < 2; ++i) {
            const Reply reply = request(gateway, "GET", path, part);
            QCOMPARE(reply.status, 206);
            QCOMPARE(reply.body, "kept"_ba);
            // The last identifier in the header is that of the path's last step, the file itself.
            file = reply.header("X-Ipfs-Roots").split(',').last();
        }
        // Pins the file alone, so the collection removes the two folders above it, site and sub,
        // and keeps the file's block.
        const auto pinned = m_node->run({u"pin"_s, u"add"_s, QString::fromLatin1(file)});
        QVERIFY2(pinned.ok(), pinned.err.constData());
        const auto collected = m_node->run({u"repo"_s, u"gc"_s});
        QVERIFY2(collected.ok(), collected.err.constData());
        QVERIFY(request(gateway, "GET", path, part, 3).status != 206);
        QCOMPARE(request(gateway, "GET", "/ipfs/" + file, part).body, "kept"_ba);
    }

    // The reading commands answer the same bytes on the command line and over the API.
    void readingCommands_data()
    {
        QTest::addColumn<QStringList>("command"); // SITE stands for the site's identifier
        QTest::addColumn<QByteArray>("expected"); // BIG: the big file; TEXT: the text of a stat
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("cat-file") << QStringList{u"cat"_s, u"/ipfs/SITE/posts/big.bin"_s} << "BIG"_ba << QByteArray();
        // The same eleven bytes across offset 262144 as in publishResolveAndServe, this time as an
        // offset and a length.
        QTest::newRow("cat-range") << QStringList{u"cat"_s, u"--offset=262140"_s, u"--length=11"_s, u"/ipfs/SITE/posts/big.bin"_s}
                                   << "RANGE"_ba << QByteArray();
        QTest::newRow("cat-two-files") << QStringList{u"cat"_s, u"/ipfs/SITE/index.html"_s, u"/ipfs/SITE/assets/style.css"_s}
                                       << "<!DOCTYPE html><p>home</p>\np{color:red}\n"_ba << QByteArray();
        QTest::newRow("cat-folder") << QStringList{u"cat"_s, u"/ipfs/SITE/posts"_s} << QByteArray()
                                    << "this dag node is a directory"_ba;
        QTest::newRow("cat-missing") << QStringList{u"cat"_s, u"/ipfs/SITE/nothing"_s} << QByteArray() << "no link named"_ba;
        QTest::newRow("block-get") << QStringList{u"block"_s, u"get"_s, u"/ipfs/SITE/index.html"_s}
                                   << "<!DOCTYPE html><p>home</p>\n"_ba << QByteArray();
        QTest::newRow("block-stat") << QStringList{u"block"_s, u"stat"_s, u"/ipfs/SITE/index.html"_s} << "TEXT"_ba << QByteArray();
        // Online a block the node lacks is looked for in the network (where no peer has it).
        QTest::newRow("block-missing") << QStringList{u"block"_s, u"get"_s, u"bafkreifjjcie6lypi6ny7amxnfftagclbuxndqonfipmb64f2km2devei4"_s}
                                       << QByteArray() << "could not find"_ba;
        QTest::newRow("block-missing-offline")
            << QStringList{u"block"_s, u"get"_s, u"--offline"_s, u"bafkreifjjcie6lypi6ny7amxnfftagclbuxndqonfipmb64f2km2devei4"_s}
            << QByteArray() << "block was not found locally"_ba;
    }

    void readingCommands()
    {
        QFETCH(QStringList, command);
        QFETCH(QByteArray, expected);
        QFETCH(QByteArray, error);
        command.replaceInStrings(u"SITE"_s, m_siteCid);
        // The first line of the output is "Key: " and the identifier, and mid(5) cuts off those
        // five characters.
        const QByteArray indexCid = m_node->run({u"block"_s, u"stat"_s, u"/ipfs/"_s + m_siteCid + u"/index.html"_s})
                                        .out.split('\n').value(0).mid(5);
        if (expected == "BIG")
            expected = m_big;
        else if (expected == "RANGE")
            expected = m_big.mid(262140, 11);
        else if (expected == "TEXT")
            expected = "Key: " + indexCid + "\nSize: 27\n";
        const auto cli = m_node->run(command);
        QCOMPARE(cli.exitCode, error.isEmpty() ? 0 : 1);
        // In a row that expects an error, expected is empty, so a failing command must not have
        // written anything to its standard output.
        QVERIFY(cli.out == expected);
        QVERIFY2(cli.err.contains(error), cli.err.constData());

        // Over the API: the same words as a path and its arguments.
        QByteArray target = command.takeFirst().toLatin1();
        if (target == "block")
            target += '/' + command.takeFirst().toLatin1();
        QByteArrayList query;
        // An option loses its dashes and any other word becomes an arg, in the order given. The
        // cat-range row becomes cat?offset=262140&length=11&arg=/ipfs/..., and --offline becomes a
        // bare offline without a value.
        for (const QString &word : std::as_const(command))
            query.append(word.startsWith(u"--"_s) ? word.mid(2).toLatin1() : "arg=" + word.toLatin1());
        const Reply reply = api(target + '?' + query.join('&'));
        if (!error.isEmpty()) {
            QCOMPARE(reply.status, 500);
            QVERIFY2(reply.json()[u"Message"_s].toString().contains(QString::fromLatin1(error)), reply.body.constData());
            return;
        }
        QCOMPARE(reply.status, 200);
        // block/stat is the one command here whose output differs in form: lines of text on the
        // command line, a JSON object with a numeric size over the API.
        if (expected.startsWith("Key: "))
            QCOMPARE(reply.json(), (QJsonObject{{u"Key"_s, QString::fromLatin1(indexCid)}, {u"Size"_s, 27}}));
        else
            QVERIFY(reply.body == expected);
    }

    // Names without a known extension are typed by their first bytes; text is text, and
    // bytes that are nothing known are a download.
    void contentTypes_data()
    {
        QTest::addColumn<QString>("name"); // empty: the file's own identifier, without a name
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("type");
        const QByteArray text = "Permission is hereby granted, free of charge, to any person\n";
        QTest::newRow("license") << u"LICENSE"_s << text << "text/plain; charset=utf-8"_ba;
        QTest::newRow("yaml") << u"config.yaml"_s << "site: blog\nposts: 3\n"_ba << "text/plain; charset=utf-8"_ba;
        QTest::newRow("utf8-notes") << u"notes"_s << "Grüße, café\n"_ba << "text/plain; charset=utf-8"_ba;
        // The ü takes two bytes in UTF-8, at offsets 511 and 512, so a look at the first 512 bytes
        // ends in the middle of it. The cut character must not make the file count as binary.
        QTest::newRow("multibyte-cut-at-512") << u"long-notes"_s << QByteArray(511, 'a') + "ü and more"
                                              << "text/plain; charset=utf-8"_ba;
        QTest::newRow("empty") << u"empty"_s << QByteArray() << "text/plain; charset=utf-8"_ba;
        QTest::newRow("binary") << u"data.bin"_s << randomBytes(2000) << "application/octet-stream"_ba;
        QTest::newRow("nul-bytes") << u"zeros"_s << QByteArray(100, '\0') << "application/octet-stream"_ba;
        // The length of a _ba literal is fixed by the literal and not by the first NUL, so the
        // zero bytes inside stay part of the content.
        QTest::newRow("wasm-by-bytes") << u"module"_s << "\0asm\x01\0\0\0"_ba << "application/wasm"_ba;
        QTest::newRow("wasm-by-name") << u"module.wasm"_s << "\0asm\x01\0\0\0"_ba << "application/wasm"_ba;
        QTest::newRow("png-by-bytes") << u"picture"_s << "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"_ba << "image/png"_ba;
        QTest::newRow("pdf-by-bytes") << u"paper"_s << "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"_ba << "application/pdf"_ba;
        QTest::newRow("html-by-bytes") << u"page"_s << "<!DOCTYPE html><p>hi</p>\n"_ba << "text/html"_ba;
        QTest::newRow("svg-by-bytes") << u"logo"_s << "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"_ba << "image/svg+xml"_ba;
        QTest::newRow("css-by-name") << u"style.css"_s << "p{}"_ba << "text/css; charset=utf-8"_ba;
        QTest::newRow("bare-text-cid") << QString() << text << "text/plain; charset=utf-8"_ba;
    }

    void contentTypes()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, type);
        QTemporaryDir dir;
        writeFile(dir.filePath(name.isEmpty() ? u"file"_s : name), content);
        // With a name, the whole folder is added and the file is asked for below its root. Without
        // one, only the file is added, and the gateway has nothing but the bytes to tell the type
        // from.
        const auto added = name.isEmpty()
                               ? m_node->run({u"add"_s, u"--quieter"_s, u"--cid-version=1"_s, dir.filePath(u"file"_s)})
                               : m_node->run({u"add"_s, u"-r"_s, u"--quieter"_s, u"--cid-version=1"_s, dir.path()});
        QVERIFY(added.ok());
        const QByteArray path = "/ipfs/" + added.out.trimmed() + (name.isEmpty() ? QByteArray() : '/' + name.toUtf8());
        const Reply reply = request(m_node->gatewayPort(), "GET", path);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Content-Type"), type);
        QCOMPARE(reply.body, content);
    }

    // A folder large enough to be sharded is still served by name and listed whole.
    void shardedFolderServed()
    {
        QTemporaryDir dir;
        // Each entry counts about 42 bytes, 6 for a name such as f00001 and 36 for the identifier.
        // 6300 of them make 264600, just past the 262144 from which IPFS shards a folder by
        // default, so fewer files or shorter names could leave it unsharded.
        for (int i = 1; i <= 6300; ++i)
            writeFile(dir.filePath(u"f"_s + QString::number(i).rightJustified(5, u'0')), QByteArray::number(i));
        const auto added = m_node->run({u"add"_s, u"-r"_s, dir.path(), u"--cid-version=1"_s, u"--quieter"_s});
        QVERIFY(added.ok());
        const QByteArray root = "/ipfs/" + added.out.trimmed();
        QCOMPARE(request(m_node->gatewayPort(), "GET", root + "/f06300").body, "6300"_ba);
        // One past the last name: a missing entry must be reported as missing in a sharded folder
        // too.
        QCOMPARE(request(m_node->gatewayPort(), "GET", root + "/f06301").status, 404);
        // One list item for each file, so the listing must not use <li> for anything else, such as
        // a link to the parent.
        QCOMPARE(request(m_node->gatewayPort(), "GET", root + "/").body.count("<li>"), 6300);
    }

    // Counts on the pin set by the add in initTestCase. The second removal has to fail, and the
    // pin is put back afterwards so that the site is pinned again when this test ends.
    void pins()
    {
        const QByteArray cid = m_siteCid.toLatin1();
        QCOMPARE(api("pin/rm?arg=" + cid).body, "{\"Pins\":[\"" + cid + "\"]}\n");
        const Reply again = api("pin/rm?arg=" + cid);
        QCOMPARE(again.status, 500);
        QCOMPARE(again.json()[u"Message"_s].toString(), u"not pinned or pinned indirectly"_s);
        QCOMPARE(api("pin/add?arg=/ipfs/" + cid).body, "{\"Pins\":[\"" + cid + "\"]}\n");
        // Content that is not in the repository cannot be pinned offline.
        QCOMPARE(api("pin/add?arg=bafkreifjjcie6lypi6ny7amxnfftagclbuxndqonfipmb64f2km2devei4").status, 500);
    }

    void tamperedRecordIsRejected()
    {
#ifndef VORLET_OWN_NODE
        QSKIP("edits this node's own record files");
#endif
        const auto generated = m_node->run({u"key"_s, u"gen"_s, u"tamper"_s});
        QVERIFY(generated.ok());
        const QByteArray name = generated.out.trimmed();
        QCOMPARE(api("name/publish?arg=" + m_siteCid.toLatin1() + "&key=tamper").status, 200);
        // The name has to resolve before the change; otherwise the failure below would prove
        // nothing about the altered record.
        QCOMPARE(api("name/resolve?arg=" + name).status, 200);
        // The test does not rely on how the record files are named. It goes through all of them
        // and alters those that contain the site's identifier, which can include a record left by
        // an earlier test.
        const QStringList records = QDir(m_node->repoPath() + u"/names"_s).entryList(QDir::Files);
        bool changed = false;
        for (const QString &entry : records) {
            QFile file(m_node->repoPath() + u"/names/"_s + entry);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            const qsizetype at = bytes.indexOf(m_siteCid.toLatin1());
            if (at < 0)
                continue;
            // Swaps one letter for another of the base32 alphabet, past the common beginning of
            // the identifier. The length and the form of the text stay the same, so it is the
            // record's signature that no longer fits.
            bytes[at + 10] = bytes[at + 10] == 'a' ? 'b' : 'a';
            // The file was read to its end, so it goes back to the start and overwrites the same
            // number of bytes in place.
            file.seek(0);
            file.write(bytes);
            changed = true;
        }
        QVERIFY(changed);
        // The daemon has been running all along, so the resolve must notice what is now on disk
        // and not answer from the good record it resolved before.
        const Reply resolved = api("name/resolve?arg=" + name);
        QCOMPARE(resolved.status, 500);
        QVERIFY(resolved.json()[u"Message"_s].toString().startsWith(u"could not resolve name"_s));
        QCOMPARE(request(m_node->gatewayPort(), "GET", "/ipns/" + name + "/").status, 400);
    }

    void stops_data()
    {
        QTest::addColumn<int>("signal"); // 0: the shutdown command
        QTest::newRow("shutdown") << 0;
        QTest::newRow("sigint") << int(SIGINT);
        QTest::newRow("sigterm") << int(SIGTERM);
        QTest::newRow("killed") << int(SIGKILL);
    }

    void stops()
    {
        QFETCH(int, signal);
        NodeFixture node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        // The running daemon keeps its API address in this file, as listensOnLoopbackOnly reads
        // it, so its presence is the sign of a daemon at work.
        QVERIFY(QFile::exists(node.repoPath() + u"/api"_s));
        if (signal == 0)
            QVERIFY(node.run({u"shutdown"_s}).ok());
        else
            ::kill(pid_t(node.daemonProcess()->processId()), signal);
        QVERIFY(node.daemonProcess()->waitForFinished(10000));
        // SIGKILL cannot be caught, so that daemon gets no chance to exit with 0 or remove its api
        // file; the other ways of stopping must do both.
        if (signal != SIGKILL) {
            QCOMPARE(node.daemonProcess()->exitCode(), 0);
            QVERIFY(!QFile::exists(node.repoPath() + u"/api"_s));
        }
        // After a kill the api file may still be there, and the command must nevertheless find
        // that no daemon answers.
        const auto stopped = node.run({u"shutdown"_s});
        QCOMPARE(stopped.exitCode, 1);
        QCOMPARE(stopped.err, "Error: daemon not running\n"_ba);
        // The repository opens again after any kind of stop.
        QVERIFY2(node.startDaemon(), qPrintable(node.errorString()));
        QCOMPARE(request(node.apiPort(), "POST", "/api/v0/version").status, 200);
    }

    // A node launched as a program's part (told so by the environment) stops when that program
    // goes, which closes its end of the node's standard input; one run by hand does not look at
    // its input at all.
    void endsWithItsLauncher_data()
    {
        QTest::addColumn<bool>("told");
        QTest::newRow("launched-by-the-application") << true;
        QTest::newRow("run-by-hand") << false;
    }
    void endsWithItsLauncher()
    {
        QFETCH(bool, told);
        // Set only while the fixture is built, so that the daemon it starts inherits the variable,
        // and removed right after it so that the nodes of later tests do not.
        if (told)
            qputenv("VORLET_NODE_ENDS_WITH_LAUNCHER", "1");
        NodeFixture node;
        qunsetenv("VORLET_NODE_ENDS_WITH_LAUNCHER");
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        // Closes the daemon's standard input, just as the end of the launching program would.
        node.daemonProcess()->closeWriteChannel();
        if (told) {
            QVERIFY2(node.daemonProcess()->waitForFinished(10000), "the node outlived its launcher");
            QCOMPARE(node.daemonProcess()->exitCode(), 0);
            QVERIFY(!QFile::exists(node.repoPath() + u"/api"_s)); // a clean stop
        } else {
            // The wait has to run out: a node run by hand is still there a second and a half after
            // its input closed, and still answers.
            QVERIFY(!node.daemonProcess()->waitForFinished(1500));
            QCOMPARE(request(node.apiPort(), "POST", "/api/v0/version").status, 200);
        }
    }

    // A daemon that ends while the test is blocked in requests (no event is processed, so
    // QProcess has not seen it end), whether it dies or is told to stop by a signal from
    // elsewhere, is named as such when the test stops it: a failed request before that is then
    // known to be a node that went away, not a slow one.
    void aDaemonThatDiedIsReported_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("named");
        QTest::newRow("killed") << int(SIGKILL) << u"killed by signal 9 (KILL)"_s;
        QTest::newRow("aborted") << int(SIGABRT) << u"killed by signal 6 (ABRT)"_s;
        QTest::newRow("terminated") << int(SIGTERM) << u"shut down on SIGINT or SIGTERM"_s;
    }
    void aDaemonThatDiedIsReported()
    {
        QFETCH(int, signal);
        QFETCH(QString, named);
        // The limit applies to the test process itself and to each daemon it starts from here on.
        // The hard limit is lowered too, so an ordinary user cannot raise it again during the run.
        const rlimit noCore{0, 0}; // the daemon started below inherits it: an abort leaves no core file
        ::setrlimit(RLIMIT_CORE, &noCore);
        NodeFixture node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        QCOMPARE(request(node.apiPort(), "POST", "/api/v0/version").status, 200);
        const auto pid = pid_t(node.daemonProcess()->processId());
        ::kill(pid, signal);
        // Waits for the end without processing any event: the child is left to QProcess (or
        // was reaped by its handler already).
        bool gone = false;
        // At most 400 turns of 50 milliseconds, so about 20 seconds for the daemon to end.
        for (int attempt = 0; attempt < 400 && !gone; ++attempt) {
            siginfo_t info{};
            // WNOWAIT leaves the ended child to be collected later, so QProcess can still learn
            // its exit status. With WNOHANG the call also returns 0 when nothing has ended yet;
            // the zeroed info then has no pid in it, which is why the pid is compared.
            const int waited = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
            gone = (waited == 0 && info.si_pid == pid) || (waited < 0 && errno == ECHILD);
            if (!gone)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        QVERIFY(gone);
        // Status 0 means that no HTTP reply came at all, which is how a dead node looks to a test
        // that asks it something.
        QCOMPARE(request(node.apiPort(), "POST", "/api/v0/version", {}, 5).status, 0);
        // QProcess changes its state only when it handles events or is waited for, and neither has
        // happened here. endedByItself() has to find out the end in spite of that.
        QCOMPARE(node.daemonProcess()->state(), QProcess::Running); // what QProcess believes so far
        QCOMPARE(node.endedByItself(), named);
        // Has to be set before stopDaemon(), which prints the warning; if the warning does not
        // come, the test fails. The name is escaped because its parentheses would otherwise form a
        // group in the pattern.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^The node's daemon had ended before the fixture stopped it: "_s
                                                              + QRegularExpression::escape(named)));
        node.stopDaemon();
    }

    // Whatever address the config names, the servers listen on loopback only.
    void listensOnLoopbackOnly()
    {
        // Built without starting the daemon, because the addresses have to be in the config before
        // startDaemon() reads them.
        NodeFixture node(false);
        QVERIFY(node.isReady());
        const QString port = QString::number(node.apiPort());
        QVERIFY(node.run({u"config"_s, u"Addresses.API"_s, u"/ip4/0.0.0.0/tcp/"_s + port}).ok());
        // The gateway's address is given as a list here, so it needs --json; the API's is a plain
        // string. Both ask for all interfaces on the ports that the fixture chose.
        QVERIFY(node.run({u"config"_s, u"Addresses.Gateway"_s,
                          u"[\"/ip4/0.0.0.0/tcp/%1\"]"_s.arg(node.gatewayPort()), u"--json"_s}).ok());
        QVERIFY2(node.startDaemon(), qPrintable(node.errorString()));
        QVERIFY(node.daemonOutput().contains(QByteArray("API server listening on /ip4/127.0.0.1/tcp/" + port.toLatin1())));
        QVERIFY(node.daemonOutput().contains(QByteArray("server listening on /ip4/127.0.0.1/tcp/"
                                                        + QByteArray::number(node.gatewayPort()))));
        QFile api(node.repoPath() + u"/api"_s);
        QVERIFY(api.open(QIODevice::ReadOnly));
        // The file must hold the address really listened on, not the one in the config, and no
        // newline after it.
        QCOMPARE(api.readAll(), QByteArray("/ip4/127.0.0.1/tcp/" + port.toLatin1()));
        QCOMPARE(request(node.apiPort(), "POST", "/api/v0/version").status, 200);
    }

    void secondDaemonIsRefused()
    {
        // Uses a repository of its own, where the first daemon is started by hand so that a second
        // one can be tried on the same repository. The second has to end by itself with an error.
        NodeFixture second(false);
        QVERIFY(second.isReady());
        QVERIFY(second.startDaemon());
        const auto again = second.run({u"daemon"_s}, 10000);
        QCOMPARE(again.exitCode, 1);
        QVERIFY(again.err.contains("someone else has the lock"));
    }

    // A node of another repository set to the ports a running node serves must not start and
    // share them: requests would reach either node at random.
    void portsOfARunningNodeAreRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("api") << u"Addresses.API"_s << "serveHTTPApi: listen tcp"_ba;
        QTest::newRow("gateway") << u"Addresses.Gateway"_s << "serveHTTPGateway: listen tcp"_ba;
    }

    void portsOfARunningNodeAreRefused()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, expected);
        NodeFixture other(false);
        QVERIFY(other.isReady());
        // Only one of the two addresses is set to a port of the shared node. The other stays the
        // fixture's own, so the error names the server whose port was taken.
        const int taken = key == u"Addresses.API"_s ? m_node->apiPort() : m_node->gatewayPort();
        QVERIFY(other.run({u"config"_s, key, u"/ip4/127.0.0.1/tcp/"_s + QString::number(taken)}).ok());
        const auto started = other.run({u"daemon"_s}, 10000);
        QCOMPARE(started.exitCode, 1);
        QVERIFY2(started.err.contains(expected), started.err.constData());
        // The refused start must not have disturbed the node that holds the ports.
        QCOMPARE(request(m_node->apiPort(), "POST", "/api/v0/version").status, 200);
    }
};

// QProcess and the waits need the event loop of a QCoreApplication, but no window system.
QTEST_GUILESS_MAIN(TestDaemon)
#include "tst_daemon.moc"
