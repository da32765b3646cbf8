// The running node against what a hostile local program or web page sends it: ranges past the
// end, clients that leave or trickle, short bodies, repeated origins, control bytes.

#include "nodefixture.h"
#include "nodehttp.h"
#include "processmemory.h"
#include "rawconnection.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <numeric>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

Reply get(int port, const QByteArray &target, const httplib::Headers &headers = {}, int timeoutSeconds = 5)
{
    return request(port, "GET", target, headers, timeoutSeconds);
}

Reply post(int port, const QByteArray &target, int timeoutSeconds = 5)
{
    return request(port, "POST", target, {}, timeoutSeconds);
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, '\0');
    QRandomGenerator generator(7);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(generator.bounded(256));
    return data;
}

// CPU seconds the process has used so far (user and system), from /proc.
double cpuSeconds(qint64 pid)
{
    QFile file(u"/proc/%1/stat"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

bool hasControlBytes(const QByteArray &body)
{
    for (char c : body.chopped(body.endsWith('\n') ? 1 : 0))
        if (quint8(c) < 0x20 || quint8(c) == 0x7f)
            return true;
    return false;
}

} // namespace

class TestHostile : public QObject
{
    Q_OBJECT

private:
    // What the node may grow by while it serves many slow readers and a few fast ones: the
    // cache of blocks (48 MiB) and of decoded nodes (16 MiB), a small piece for each slow
    // connection, a few large ones for the fast, and what the allocator keeps, with a margin.
    static constexpr qint64 ReplyBudget = 160 << 20;

    std::unique_ptr<NodeFixture> m_node;
    QTemporaryDir m_dir;
    QByteArray m_data; // 100,000 bytes
    QByteArray m_cid;
    QByteArray m_bigCid; // 4 MiB

    QByteArray add(const QString &name, const QByteArray &content)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return {};
        file.close();
        return m_node->run({u"add"_s, u"--quieter"_s, u"--cid-version=1"_s, file.fileName()}).out.trimmed();
    }

    // The node's CPU use over one quiet second: a worker left spinning shows up here.
    double idleCpu()
    {
        const qint64 pid = m_node->daemonProcess()->processId();
        const double before = cpuSeconds(pid);
        QTest::qWait(1000);
        return cpuSeconds(pid) - before;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_node = std::make_unique<NodeFixture>();
        QVERIFY2(m_node->isReady(), qPrintable(m_node->errorString()));
        m_data = randomBytes(100000);
        m_cid = add(u"data.bin"_s, m_data);
        QVERIFY(m_cid.startsWith("bafk"));
        m_bigCid = add(u"big.bin"_s, randomBytes(4 << 20));
        QVERIFY(m_bigCid.startsWith("bafy"));
    }

    void cleanupTestCase() { m_node.reset(); }

    void ranges_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<int>("from"); // the bytes expected, for a 206
        QTest::addColumn<int>("to");
        QTest::newRow("within") << "bytes=10-19"_ba << 206 << "bytes 10-19/100000"_ba << 10 << 19;
        QTest::newRow("end-past-file") << "bytes=0-1048575"_ba << 206 << "bytes 0-99999/100000"_ba << 0 << 99999;
        QTest::newRow("last-byte-past-file") << "bytes=99990-100000"_ba << 206 << "bytes 99990-99999/100000"_ba << 99990 << 99999;
        QTest::newRow("open-end") << "bytes=99000-"_ba << 206 << "bytes 99000-99999/100000"_ba << 99000 << 99999;
        QTest::newRow("suffix") << "bytes=-10"_ba << 206 << "bytes 99990-99999/100000"_ba << 99990 << 99999;
        QTest::newRow("suffix-past-file") << "bytes=-200000"_ba << 206 << "bytes 0-99999/100000"_ba << 0 << 99999;
        QTest::newRow("start-at-end") << "bytes=100000-"_ba << 416 << "bytes */100000"_ba << 0 << 0;
        QTest::newRow("start-past-end") << "bytes=200000-300000"_ba << 416 << "bytes */100000"_ba << 0 << 0;
        QTest::newRow("empty-suffix") << "bytes=-0"_ba << 416 << "bytes */100000"_ba << 0 << 0;
    }

    void ranges()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(int, from);
        QFETCH(int, to);
        const Reply reply = get(m_node->gatewayPort(), "/ipfs/" + m_cid, {{"Range", range.toStdString()}});
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.header("Content-Range"), contentRange);
        if (status == 206) {
            QCOMPARE(reply.header("Content-Length"), QByteArray::number(to - from + 1));
            QVERIFY(reply.body == m_data.mid(from, to - from + 1));
        }
    }

    // More requests past the end than the gateway has workers, then clients that hang up in the
    // middle of a download: afterwards the gateway still answers and no worker is left busy.
    void noWorkerLeftBusy()
    {
        for (int i = 0; i < 20; ++i)
            QCOMPARE(get(m_node->gatewayPort(), "/ipfs/" + m_cid, {{"Range", "bytes=0-1048575"}}, 2).status, 206);
        for (int i = 0; i < 20; ++i) {
            RawConnection connection(m_node->gatewayPort());
            QVERIFY(connection.send("GET /ipfs/" + m_bigCid + " HTTP/1.1\r\nHost: x\r\n\r\n"));
            QVERIFY(!connection.receiveAll(50).isEmpty());
        }
        QCOMPARE(get(m_node->gatewayPort(), "/ipfs/" + m_cid).body.size(), m_data.size());
        QVERIFY(QTest::qWaitFor([this] { return idleCpu() < 0.2; }, 10000));
    }

    // Clients that read a large file at 4 KB/s, four times as many as the gateway has workers,
    // each asking again as soon as its reply ends: the honest requests that follow, for a page
    // or for the whole file, are answered in time, and the node's memory stays within its
    // budget: the places of large replies, each with its block and what it sends at once.
    void slowReadersStayWithinMemory()
    {
        const QByteArray large = randomBytes(32 << 20);
        const QByteArray largeCid = add(u"large.bin"_s, large);
        QVERIFY(largeCid.startsWith("bafy"));
        const qint64 pid = m_node->daemonProcess()->processId();
        const qint64 before = residentKiB(pid) * 1024;
        QVERIFY(before > 0);
        const QByteArray ask = "GET /ipfs/" + largeCid + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        const auto open = [&] {
            auto connection = std::make_unique<RawConnection>(m_node->gatewayPort());
            const int small = 4096;
            ::setsockopt(connection->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            connection->send(ask);
            return connection;
        };
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < 200; ++i)
            slow.push_back(open());
        std::atomic<bool> reading = true;
        std::atomic<qint64> most = before;
        std::thread readers([&] {
            while (reading) {
                for (auto &connection : slow) {
                    char buffer[1024];
                    const ssize_t got = ::recv(connection->fd(), buffer, sizeof buffer, MSG_DONTWAIT); // 4 KB a second
                    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                        connection = open();
                }
                most = std::max(most.load(), residentKiB(pid) * 1024);
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });
        QTest::qWait(3000);
        QStringList late;
        for (int i = 0; i < 10; ++i) {
            const bool whole = i % 2 == 1;
            QElapsedTimer took;
            took.start();
            const Reply reply = get(m_node->gatewayPort(), "/ipfs/" + (whole ? largeCid : m_cid), {}, 5);
            if (reply.status != 200 || reply.body != (whole ? large : m_data) || took.elapsed() > 5000)
                late.append(u"request %1: %2 after %3 ms"_s.arg(i).arg(reply.status).arg(took.elapsed()));
        }
        reading = false;
        readers.join();
        slow.clear();
        QVERIFY2(late.isEmpty(), qPrintable(late.join(u"; "_s)));
        const qint64 grown = most - before;
        qInfo("resident memory %lld MiB before, at most %lld MiB with the slow readers", before >> 20, most.load() >> 20);
        QVERIFY2(grown < ReplyBudget + sanitizerHeldMemory, qPrintable(u"the node grew by %1 MiB"_s.arg(grown >> 20)));
    }

    // A thousand clients, from several addresses, reading a large file at 4 KB/s: each costs the
    // node a little while it reads (its connection, no piece and no block between its turns),
    // and nothing but the caches stays once they have gone.
    void thousandSlowReadersCostLittleEach()
    {
        constexpr int Readers = 1000;
        constexpr qint64 EachReader = 48 << 10;
        constexpr qint64 Caches = 64 << 20; // of blocks and of decoded nodes
        const QByteArray largeCid = add(u"thousand.bin"_s, randomBytes(32 << 20));
        QVERIFY(largeCid.startsWith("bafy"));
        const qint64 pid = m_node->daemonProcess()->processId();
        const qint64 before = residentKiB(pid) * 1024;
        const QByteArray ask = "GET /ipfs/" + largeCid + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < Readers; ++i) {
            const std::string from = "127.0.1." + std::to_string(i / 200 + 1); // within a client's connections
            slow.push_back(std::make_unique<RawConnection>(m_node->gatewayPort(), from.c_str()));
            const int small = 4096;
            ::setsockopt(slow.back()->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            slow.back()->send(ask);
        }
        qint64 most = before;
        std::vector<qint64> read(slow.size(), 0);
        for (int tick = 0; tick < 32; ++tick) { // 8 s
            for (size_t i = 0; i < slow.size(); ++i) {
                char buffer[1024];
                read[i] += std::max<ssize_t>(::recv(slow[i]->fd(), buffer, sizeof buffer, MSG_DONTWAIT), 0);
            }
            most = std::max(most, residentKiB(pid) * 1024);
            QTest::qWait(250);
        }
        slow.clear();
        const auto reading = std::count_if(read.begin(), read.end(), [](qint64 bytes) { return bytes > 16 * 1024; });
        qInfo("resident memory %lld MiB before, at most %lld MiB with %d slow readers (%lld KiB read)", before >> 20,
              most >> 20, Readers, std::accumulate(read.begin(), read.end(), qint64(0)) >> 10);
        QVERIFY2(most - before < Caches + Readers * EachReader + sanitizerHeldMemory,
                 qPrintable(u"the node grew by %1 MiB"_s.arg((most - before) >> 20)));
        QVERIFY2(reading > Readers / 2, qPrintable(u"%1 readers got past the first piece"_s.arg(reading)));
        QTRY_VERIFY2_WITH_TIMEOUT(residentKiB(pid) * 1024 - before < Caches + sanitizerHeldMemory,
                                  qPrintable(u"%1 MiB stayed"_s.arg((residentKiB(pid) * 1024 - before) >> 20)), 10000);
    }

    // A client reading slowly a large file no pin keeps: a collection asked for meanwhile does
    // not wait for the download, keeps the file's blocks while it is read, and removes them
    // once the download has ended.
    void slowDownloadHoldsOffNoCollection()
    {
        const QByteArray large = randomBytes(8 << 20).replace(0, 8, "download");
        QFile file(m_dir.filePath(u"loose.bin"_s));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(large) == large.size());
        file.close();
        const auto added = m_node->run({u"add"_s, u"--quieter"_s, u"--pin=false"_s, u"--cid-version=1"_s, file.fileName()});
        QVERIFY2(added.ok(), added.err.constData());
        const QByteArray cid = added.out.trimmed();
        RawConnection reader(m_node->gatewayPort());
        const int window = 64 * 1024;
        ::setsockopt(reader.fd(), SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        QVERIFY(reader.send("GET /ipfs/" + cid + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        // About 1 MiB a second: the download lasts some eight seconds.
        QByteArray reply;
        std::atomic<bool> reading = true;
        std::thread slowly([&] {
            char buffer[64 * 1024];
            while (reading) {
                const ssize_t got = ::recv(reader.fd(), buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                reply.append(buffer, got);
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
        });
        QTest::qWait(1000);
        QElapsedTimer took;
        took.start();
        const auto during = m_node->run({u"repo"_s, u"gc"_s}, 60000);
        const qint64 collectedAfter = took.elapsed();
        slowly.join();
        reading = false;
        QVERIFY2(during.ok(), during.err.constData());
        QVERIFY2(collectedAfter < 3000, qPrintable(u"the collection waited %1 ms"_s.arg(collectedAfter)));
        QVERIFY2(reply.endsWith(large.right(1 << 20)), qPrintable(u"%1 bytes read"_s.arg(reply.size())));
        QVERIFY(reply.contains(large.left(1 << 20)));
        const QStringList offline = {u"cat"_s, u"--offline"_s, QString::fromLatin1(cid)};
        QVERIFY(m_node->run(offline).out == large);
        QVERIFY(m_node->run({u"repo"_s, u"gc"_s}, 60000).ok());
        QCOMPARE(m_node->run(offline).exitCode, 1);
    }

    // A DAG streamed as a CAR holds a worker while its client reads: past the places for large
    // replies, slow readers of large CARs are refused at once, and those that hold a place
    // give it up to an honest reader as soon as they stall.
    void largeCarsTakePlaces()
    {
        const QByteArray car = "GET /ipfs/" + m_bigCid + "?format=car HTTP/1.1\r\nHost: x\r\n\r\n";
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < 40; ++i) {
            slow.push_back(std::make_unique<RawConnection>(m_node->gatewayPort()));
            const int small = 4096;
            ::setsockopt(slow.back()->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            QVERIFY(slow.back()->send(car));
        }
        QTest::qWait(500);
        int refused = 0;
        for (const auto &connection : slow) {
            char status[13] = {};
            refused += ::recv(connection->fd(), status, 12, MSG_DONTWAIT) == 12 && QByteArray(status) == "HTTP/1.1 503" ? 1 : 0;
        }
        QVERIFY2(refused >= 40 - 24, qPrintable(u"%1 of 40 large CARs refused"_s.arg(refused)));
        QTest::qWait(1500);
        QElapsedTimer took;
        took.start();
        const Reply honest = get(m_node->gatewayPort(), "/ipfs/" + m_bigCid + "?format=car", {}, 5);
        QCOMPARE(honest.status, 200);
        QVERIFY(honest.body.size() > 4 << 20);
        QVERIFY2(took.elapsed() < 5000, qPrintable(u"answered after %1 ms"_s.arg(took.elapsed())));
    }

    // Connections that trickle their header lines hold no worker the others need, and are
    // dropped once reading their request has taken too long.
    void slowClients()
    {
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int port : {m_node->gatewayPort(), m_node->apiPort()}) {
            for (int i = 0; i < 20; ++i) {
                slow.push_back(std::make_unique<RawConnection>(port));
                QVERIFY(slow.back()->send(port == m_node->apiPort() ? "POST /api/v0/version HTTP/1.1\r\n"_ba
                                                                     : "GET /ipfs/" + m_cid + " HTTP/1.1\r\n"));
            }
        }
        QElapsedTimer elapsed;
        elapsed.start();
        int line = 0;
        const auto trickle = [&] {
            for (const auto &connection : slow)
                connection->send("X-Slow-" + QByteArray::number(line) + ": 1\r\n");
            ++line;
        };
        trickle();
        QCOMPARE(post(m_node->apiPort(), "/api/v0/version", 3).status, 200);
        QCOMPARE(get(m_node->gatewayPort(), "/ipfs/" + m_cid, {}, 3).body.size(), m_data.size());
        // A line every second keeps each read within its own timeout; the whole request may not.
        while (elapsed.elapsed() < 30000) {
            QTest::qWait(1000);
            trickle();
            if (std::all_of(slow.begin(), slow.end(), [](const auto &c) { return c->closedByPeer(); }))
                break;
        }
        QVERIFY2(elapsed.elapsed() < 30000, "the trickling connections were never dropped");
        QCOMPARE(post(m_node->apiPort(), "/api/v0/version", 3).status, 200);
    }

    // Many more trickling clients than the node has workers: the RPC and the gateway answer
    // the others at once all the same.
    void manySlowClients()
    {
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int port : {m_node->apiPort(), m_node->gatewayPort()}) {
            for (int i = 0; i < 200; ++i) {
                slow.push_back(std::make_unique<RawConnection>(port));
                QVERIFY(slow.back()->send("POST /api/v0/version HTTP/1.1\r\nX-Slow: 1\r\n"));
            }
        }
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(post(m_node->apiPort(), "/api/v0/version", 2).status, 200);
        QCOMPARE(get(m_node->gatewayPort(), "/ipfs/" + m_cid, {}, 2).body.size(), m_data.size());
        QVERIFY2(elapsed.elapsed() < 2000, qPrintable(u"answered after %1 ms"_s.arg(elapsed.elapsed())));
    }

    // More idle connections (nothing sent) than the servers keep open: the RPC and the gateway
    // answer the others at once all the same, and close the idle ones beyond a client's share.
    void idleConnectionsLockNoOneOut()
    {
        std::vector<std::unique_ptr<RawConnection>> idle;
        for (int port : {m_node->apiPort(), m_node->gatewayPort()})
            for (int i = 0; i < 1100; ++i)
                idle.push_back(std::make_unique<RawConnection>(port));
        QTest::qWait(500);
        QElapsedTimer elapsed;
        elapsed.start();
        QCOMPARE(post(m_node->apiPort(), "/api/v0/version", 2).status, 200);
        QCOMPARE(get(m_node->gatewayPort(), "/ipfs/" + m_cid, {}, 2).body.size(), m_data.size());
        QVERIFY2(elapsed.elapsed() < 2000, qPrintable(u"answered after %1 ms"_s.arg(elapsed.elapsed())));
        const auto open = std::count_if(idle.begin(), idle.end(), [](const auto &c) { return !c->closedByPeer(); });
        QVERIFY2(open <= 2 * 256, qPrintable(u"%1 idle connections kept"_s.arg(open)));
    }

    // Many more requests with bodies that no route takes than the servers have workers, sent
    // and then left hanging: each is refused from its head, and others are answered at once.
    void bodiesHoldNoWorker_data()
    {
        QTest::addColumn<bool>("gateway");
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("refusal");
        QTest::newRow("gateway-post-without-length")
            << true << "POST /ipfs/CID HTTP/1.1\r\nHost: x\r\n\r\n"_ba << "HTTP/1.1 405 "_ba;
        QTest::newRow("gateway-post-chunked")
            << true << "POST /ipfs/CID HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab"_ba
            << "HTTP/1.1 405 "_ba;
        QTest::newRow("gateway-put-long-body")
            << true << "PUT /ipfs/CID HTTP/1.1\r\nHost: x\r\nContent-Length: 10000000\r\n\r\nab"_ba << "HTTP/1.1 405 "_ba;
        QTest::newRow("rpc-put-without-length") << false << "PUT /api/v0/version HTTP/1.1\r\nHost: x\r\n\r\n"_ba
                                                << "HTTP/1.1 405 "_ba;
        QTest::newRow("rpc-delete-chunked")
            << false << "DELETE /api/v0/version HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab"_ba
            << "HTTP/1.1 405 "_ba;
        QTest::newRow("rpc-post-elsewhere-without-length") << false << "POST /other HTTP/1.1\r\nHost: x\r\n\r\n"_ba
                                                           << "HTTP/1.1 404 "_ba;
    }
    void bodiesHoldNoWorker()
    {
        QFETCH(bool, gateway);
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, refusal);
        start.replace("CID", m_cid);
        const int port = gateway ? m_node->gatewayPort() : m_node->apiPort();
        std::vector<std::unique_ptr<RawConnection>> hanging;
        for (int i = 0; i < 200; ++i) {
            hanging.push_back(std::make_unique<RawConnection>(port));
            QVERIFY(hanging.back()->send(start));
        }
        QTest::qWait(500);
        QElapsedTimer elapsed;
        elapsed.start();
        if (gateway)
            QCOMPARE(get(port, "/ipfs/" + m_cid, {}, 5).body.size(), m_data.size());
        else
            QCOMPARE(post(port, "/api/v0/version", 5).status, 200);
        QVERIFY2(elapsed.elapsed() < 2000, qPrintable(u"answered after %1 ms"_s.arg(elapsed.elapsed())));
        const QByteArray answer = hanging.front()->receiveAll(1000);
        QVERIFY2(answer.startsWith(refusal), answer.left(200).constData());
    }

    // A request line or a header line that never ends is answered as soon as it passes its
    // limit, and the connection is closed.
    void endlessLines_data()
    {
        QTest::addColumn<bool>("gateway");
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("rpc-request-line") << false << "POST /api/v0/"_ba << "HTTP/1.1 414 "_ba;
        QTest::newRow("rpc-header-line") << false << "POST /api/v0/version HTTP/1.1\r\nX-Long: "_ba << "HTTP/1.1 431 "_ba;
        QTest::newRow("gateway-request-line") << true << "GET /ipfs/"_ba << "HTTP/1.1 414 "_ba;
        QTest::newRow("gateway-header-line") << true << "GET /ipfs/x HTTP/1.1\r\nX-Long: "_ba << "HTTP/1.1 431 "_ba;
    }
    void endlessLines()
    {
        QFETCH(bool, gateway);
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, status);
        RawConnection connection(gateway ? m_node->gatewayPort() : m_node->apiPort());
        QVERIFY(connection.send(start));
        const QByteArray chunk(64 * 1024, 'a');
        for (int i = 0; i < 64 && connection.send(chunk); ++i) // 4 MiB at most
            ;
        const QByteArray reply = connection.receiveAll(5000);
        QVERIFY2(reply.startsWith(status), reply.left(80).constData());
        QVERIFY(connection.closedByPeer());
    }

    // A block served once is not taken on trust after its file was changed in place.
    void blockChangedInPlaceIsRefused()
    {
        const QByteArray content = "served once, then changed in place\n";
        const QByteArray cid = add(u"changed.txt"_s, content);
        QVERIFY(cid.startsWith("bafk"));
        QTest::qWait(2500); // past the window in which a change might not show in the file's times
        QCOMPARE(get(m_node->gatewayPort(), "/ipfs/" + cid).body, content);
        QString blockPath;
        QDirIterator it(m_node->repoPath() + u"/blocks"_s, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext() && blockPath.isEmpty()) {
            QFile block(it.next());
            if (block.open(QIODevice::ReadOnly) && block.readAll() == content)
                blockPath = block.fileName();
        }
        QVERIFY(!blockPath.isEmpty());
        QFile block(blockPath);
        QVERIFY(block.open(QIODevice::ReadWrite));
        QCOMPARE(block.write(QByteArray(content.size(), 'X')), content.size());
        block.close();
        const Reply reply = get(m_node->gatewayPort(), "/ipfs/" + cid);
        QVERIFY2(reply.status >= 400, reply.body.constData());
        QVERIFY(!reply.body.contains("XXXX"));
    }

    // A command runs only once its whole announced body has arrived.
    void shortBodyIsRefused()
    {
        RawConnection connection(m_node->apiPort());
        QVERIFY(connection.send("POST /api/v0/key/gen?arg=shortbody HTTP/1.1\r\nHost: x\r\n"
                                "Content-Length: 100\r\n\r\n0123456789"));
        connection.finishSending();
        const QByteArray reply = connection.receiveAll(10000);
        QVERIFY2(!reply.startsWith("HTTP/1.1 200"), reply.constData());
        const auto keys = m_node->run({u"key"_s, u"list"_s});
        QVERIFY(keys.ok());
        QVERIFY2(!keys.out.contains("shortbody"), keys.out.constData());
    }

    void browserHeaders_data()
    {
        QTest::addColumn<QByteArray>("headers"); // PORT stands for the API port
        QTest::addColumn<int>("status");
        QTest::newRow("own-origin") << "Origin: http://127.0.0.1:PORT\r\n"_ba << 200;
        QTest::newRow("foreign-second-origin")
            << "Origin: http://127.0.0.1:PORT\r\nOrigin: https://evil.example\r\n"_ba << 403;
        QTest::newRow("foreign-first-origin")
            << "Origin: https://evil.example\r\nOrigin: http://127.0.0.1:PORT\r\n"_ba << 403;
        QTest::newRow("own-referer") << "Referer: http://127.0.0.1:PORT/webui\r\n"_ba << 200;
        QTest::newRow("foreign-second-referer")
            << "Referer: http://127.0.0.1:PORT/webui\r\nReferer: https://evil.example/\r\n"_ba << 403;
        QTest::newRow("referer-with-user-part") << "Referer: http://127.0.0.1:PORT@evil.example/\r\n"_ba << 403;
        QTest::newRow("referer-not-a-url") << "Referer: 127.0.0.1:PORT\r\n"_ba << 403;
        QTest::newRow("referer-bad-port") << "Referer: http://127.0.0.1:PORT0/\r\n"_ba << 403;
    }

    void browserHeaders()
    {
        QFETCH(QByteArray, headers);
        QFETCH(int, status);
        RawConnection connection(m_node->apiPort());
        QVERIFY(connection.send("POST /api/v0/version HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                + headers.replace("PORT", QByteArray::number(m_node->apiPort())) + "\r\n"));
        const QByteArray reply = connection.receiveAll(5000);
        QVERIFY2(reply.startsWith(QByteArray("HTTP/1.1 " + QByteArray::number(status))), reply.constData());
    }

    void errorBodiesHaveNoControlBytes_data()
    {
        QTest::addColumn<bool>("gateway");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("gateway-bad-cid") << true << "/ipfs/%00%1b%5b2J%07bad"_ba;
        QTest::newRow("gateway-missing-name") << true << "/ipfs/CID/%00%1b%0d%0aX-Injected:%201"_ba;
        QTest::newRow("gateway-doubled-path") << true << "/ipfs/ipfs/%00%1b"_ba;
        QTest::newRow("rpc-bad-flag") << false << "/api/v0/name/publish?arg=x&resolve=%00%1b%07"_ba;
        QTest::newRow("rpc-bad-path") << false << "/api/v0/pin/add?arg=%00%1b%07"_ba;
    }

    void errorBodiesHaveNoControlBytes()
    {
        QFETCH(bool, gateway);
        QFETCH(QByteArray, target);
        target.replace("CID", m_cid);
        const Reply reply = gateway ? get(m_node->gatewayPort(), target) : post(m_node->apiPort(), target);
        QVERIFY(reply.status >= 400);
        QVERIFY2(!hasControlBytes(reply.body), reply.body.toPercentEncoding(" :/\"").constData());
    }

    // Port 0 in the config: the system picks free ports, and the "api" file and the start-up
    // lines name the ports actually bound.
    void portZero()
    {
        NodeFixture node(false);
        QVERIFY(node.isReady());
        QVERIFY(node.run({u"config"_s, u"Addresses.API"_s, u"/ip4/127.0.0.1/tcp/0"_s}).ok());
        QVERIFY(node.run({u"config"_s, u"Addresses.Gateway"_s, u"/ip4/127.0.0.1/tcp/0"_s}).ok());
        QVERIFY2(node.startDaemon(), qPrintable(node.errorString()));
        QFile api(node.repoPath() + u"/api"_s);
        QVERIFY(api.open(QIODevice::ReadOnly));
        const QByteArray address = api.readAll();
        QVERIFY2(address.startsWith("/ip4/127.0.0.1/tcp/") && !address.endsWith("/0"), address.constData());
        const int port = address.mid(address.lastIndexOf('/') + 1).toInt();
        QVERIFY(port > 0);
        QVERIFY(node.daemonOutput().contains(QByteArray("API server listening on " + address + "\n")));
        QVERIFY(!node.daemonOutput().contains("tcp/0\n"));
        QCOMPARE(post(port, "/api/v0/version").status, 200);
        QVERIFY(node.run({u"shutdown"_s}).ok());
    }

    // A FIFO in place of a block or a name record is refused at once: nothing waits on it, and
    // the daemon still stops when asked.
    void specialFilesInTheRepository()
    {
        NodeFixture node;
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        QTemporaryDir dir;
        QFile file(dir.filePath(u"small.txt"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("small\n");
        file.close();
        const QByteArray cid = node.run({u"add"_s, u"--quieter"_s, u"--cid-version=1"_s, file.fileName()}).out.trimmed();
        const QByteArray name = node.run({u"key"_s, u"gen"_s, u"fifo"_s}).out.trimmed();
        QVERIFY(node.run({u"name"_s, u"publish"_s, u"--key=fifo"_s, QString::fromLatin1(cid)}).ok());
        // Every block and record file of the repository becomes a FIFO.
        QStringList replaced;
        for (const QString &folder : {u"/blocks"_s, u"/names"_s}) {
            QDirIterator it(node.repoPath() + folder, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                replaced.append(it.next());
        }
        QVERIFY(replaced.size() >= 3);
        for (const QString &path : replaced) {
            QVERIFY(QFile::remove(path));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        QVERIFY(get(node.gatewayPort(), "/ipfs/" + cid).status >= 400);
        QVERIFY(get(node.gatewayPort(), "/ipns/" + name + "/").status >= 400);
        QVERIFY(post(node.apiPort(), "/api/v0/name/resolve?arg=" + name).status >= 400);
        ::kill(pid_t(node.daemonProcess()->processId()), SIGTERM);
        QVERIFY(node.daemonProcess()->waitForFinished(10000));
        QCOMPARE(node.daemonProcess()->exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestHostile)
#include "tst_hostile.moc"
