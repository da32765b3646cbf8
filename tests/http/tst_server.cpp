// The HTTP server under every local server, over real loopback sockets: clients that trickle
// their heads, heads over the limits, bodies refused before they are read, the requests that
// share one connection, handlers that run past every deadline or wait while others come, and
// bodies the server sends as slow clients read, requests parked on waits without a worker.

#include "ipfsnode/rawconnection.h"

#include <http/connectionstream.h>
#include <http/server.h>

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;
using Vorlet::Http::Server;
using Vorlet::Http::ServerLimits;

namespace {

// Few workers and a short head deadline, so that what holds a worker shows at once.
constexpr int TestWorkers = 2;
constexpr std::chrono::milliseconds TestHeadDeadline{1500};

QByteArray statusLine(const QByteArray &reply)
{
    return reply.left(reply.indexOf("\r\n"));
}

// The complete replies (with Content-Length bodies) at the start of `all`, one by one.
QByteArrayList splitReplies(const QByteArray &all)
{
    QByteArrayList replies;
    for (qsizetype at = 0;;) {
        const qsizetype headEnd = all.indexOf("\r\n\r\n", at);
        if (headEnd < 0)
            break;
        const QByteArray head = all.mid(at, headEnd - at).toLower();
        const qsizetype length = head.indexOf("content-length: ");
        const qsizetype size = length < 0 ? 0 : head.mid(length + 16, head.indexOf('\r', length) - length - 16).toLongLong();
        if (all.size() < headEnd + 4 + size)
            break;
        replies.append(all.mid(at, headEnd + 4 + size - at));
        at = headEnd + 4 + size;
    }
    return replies;
}

// Receives until `count` complete replies have come.
QByteArray receiveReplies(RawConnection &connection, int count, int timeoutMs)
{
    QByteArray all;
    QElapsedTimer elapsed;
    elapsed.start();
    while (splitReplies(all).size() < count && elapsed.elapsed() < timeoutMs)
        all += connection.receiveAll(50);
    return all;
}

// `size` bytes of a counting pattern, handed out in the pieces asked for.
class CountingBody final : public Vorlet::Http::BodySource
{
public:
    explicit CountingBody(std::size_t size) : m_size(size) {}
    ssize_t read(char *out, std::size_t max) override
    {
        const std::size_t n = std::min(max, m_size - m_position);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = char('a' + (m_position + i) % 26);
        m_position += n;
        return ssize_t(n);
    }
    bool unread(std::size_t size) override
    {
        m_position -= size;
        return true;
    }

private:
    const std::size_t m_size;
    std::size_t m_position = 0;
};

QByteArray counting(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char('a' + i % 26);
    return out;
}

// How long a new client waits for the answer to GET /hello; -1 when it never comes.
qint64 helloTakes(int port)
{
    QElapsedTimer elapsed;
    elapsed.start();
    RawConnection client(port);
    if (!client.send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n") || !receiveReplies(client, 1, 3000).endsWith("\r\n\r\nhello"))
        return -1;
    return elapsed.elapsed();
}

// A server served on a thread of its own, on any free loopback port, until the end of the scope.
class Serving final
{
public:
    explicit Serving(Server &server) : m_server(server), m_port(server.bind("127.0.0.1", 0))
    {
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~Serving()
    {
        m_server.stop();
        m_thread.join();
    }
    Serving(const Serving &) = delete;
    Serving &operator=(const Serving &) = delete;

    // Bound and serving.
    bool ready() const
    {
        return m_port > 0 && QTest::qWaitFor([this] { return m_server.is_running(); }, 5000);
    }
    int port() const { return m_port; }

private:
    Server &m_server;
    const int m_port;
    std::thread m_thread;
};

// A wait that ends when the test says so, from a thread of its own.
class Gate final : public Vorlet::Http::ParkedWait
{
public:
    void start(std::function<void()> done) override
    {
        std::lock_guard lock(m_lock);
        m_waiting.push_back(std::move(done));
    }
    void open()
    {
        std::vector<std::function<void()>> waiting;
        {
            std::lock_guard lock(m_lock);
            waiting.swap(m_waiting);
        }
        std::thread([waiting] {
            for (const auto &done : waiting)
                done();
        }).join();
    }
    int answeredAgain = 0;

private:
    std::mutex m_lock;
    std::vector<std::function<void()>> m_waiting;
};

} // namespace

class TestServer final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_bodiesRead{0};

private Q_SLOTS:
    void initTestCase()
    {
        ServerLimits limits;
        limits.workers = TestWorkers;
        limits.headDeadline = TestHeadDeadline;
        m_server = std::make_unique<Server>(limits);
        m_server->set_keep_alive_timeout(5);
        m_server->Get("/hello", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("hello", "text/plain");
        });
        m_server->Post("/echo", [this](const httplib::Request &req, httplib::Response &res) {
            ++m_bodiesRead;
            res.set_content(std::to_string(req.body.size()), "text/plain");
        });
        // A guarded route is refused from its head alone.
        m_server->set_pre_routing_handler([](const httplib::Request &req, httplib::Response &res) {
            if (req.path == "/echo" && !req.has_header("Authorization")) {
                res.status = 401;
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
        m_port = m_server->bind("127.0.0.1", 0);
        QVERIFY(m_port > 0);
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        QVERIFY(QTest::qWaitFor([this] { return m_server->is_running(); }, 5000));
    }

    void cleanupTestCase()
    {
        m_server->stop();
        m_thread.join();
        m_server.reset();
    }

    // With one turn to take requests, handlers that wait (on the network, a slow client) give
    // it up within a moment: the requests that come meanwhile are answered at once.
    void waitingHandlersGiveUpTheirTurn()
    {
        ServerLimits limits;
        limits.workers = 4;
        limits.turns = 1;
        Server server(limits);
        server.Get("/wait", [](const httplib::Request &, httplib::Response &res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content("waited", "text/plain");
        });
        server.Get("/hello", [](const httplib::Request &, httplib::Response &res) { res.set_content("hello", "text/plain"); });
        const Serving serving(server);
        QVERIFY(serving.ready());
        const int port = serving.port();
        RawConnection first(port), second(port);
        QVERIFY(first.send("GET /wait HTTP/1.1\r\nHost: x\r\n\r\n"));
        QVERIFY(second.send("GET /wait HTTP/1.1\r\nHost: x\r\n\r\n"));
        QTest::qWait(100);
        const qint64 took = helloTakes(port);
        QVERIFY2(took >= 0 && took < 700, qPrintable(u"answered after %1 ms"_s.arg(took)));
        QVERIFY(receiveReplies(first, 1, 3000).endsWith("waited"));
    }

    // Requests parked on a wait, many more than there are workers, hold none of them: others
    // are answered at once; once the wait ends each is answered again from its head, on a
    // connection that serves the next request. Past its client's connections a new one takes
    // the place of a parked request, which is then never answered.
    void parkedRequestsHoldNoWorker()
    {
        ServerLimits limits;
        limits.workers = TestWorkers;
        limits.maxConnectionsPerClient = 4 * TestWorkers + 1;
        Server server(limits);
        const auto gate = std::make_shared<Gate>();
        server.Get("/parked", [gate](const httplib::Request &, httplib::Response &res) {
            auto *stream = Vorlet::Http::ConnectionStream::current();
            if (stream && !stream->resumed() && stream->canPark()) {
                stream->park(gate);
                res.set_content("never sent", "text/plain");
                return;
            }
            res.set_content(stream && stream->resumed() ? "answered again" : "not parked", "text/plain");
        });
        server.Get("/hello", [](const httplib::Request &, httplib::Response &res) { res.set_content("hello", "text/plain"); });
        const Serving serving(server);
        QVERIFY(serving.ready());
        const int port = serving.port();
        std::vector<std::unique_ptr<RawConnection>> parked;
        for (int i = 0; i < 4 * TestWorkers; ++i) {
            parked.push_back(std::make_unique<RawConnection>(port));
            QVERIFY(parked.back()->send("GET /parked HTTP/1.1\r\nHost: x\r\n\r\n"));
        }
        QTest::qWait(200);
        const qint64 took = helloTakes(port);
        QVERIFY2(took >= 0 && took < 1000, qPrintable(u"answered after %1 ms"_s.arg(took)));
        for (const auto &connection : parked)
            QVERIFY(connection->receiveAll(50).isEmpty());
        // The client's last place, then one more: a parked request gives up its place.
        RawConnection last(port), extra(port);
        QVERIFY(extra.send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
        QVERIFY(receiveReplies(extra, 1, 3000).endsWith("\r\n\r\nhello"));
        gate->open();
        int answered = 0;
        int closed = 0;
        for (const auto &connection : parked) {
            const QByteArray reply = receiveReplies(*connection, 1, 3000);
            if (reply.endsWith("\r\n\r\nanswered again")) {
                ++answered;
                QVERIFY(connection->send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
                const QByteArray next = receiveReplies(*connection, 1, 3000);
                QVERIFY2(next.endsWith("\r\n\r\nhello"), next.constData());
            } else {
                closed += reply.isEmpty() && connection->closedByPeer() ? 1 : 0;
            }
        }
        QCOMPARE(answered, 4 * TestWorkers - 1);
        QCOMPARE(closed, 1);
    }

    // A body left to the server goes out as its client reads: clients that stop reading, more
    // than there are workers, hold none of them; each body arrives whole, and its connection
    // serves the next request.
    void deferredBodiesHoldNoWorker()
    {
        constexpr qsizetype Size = 3 << 20;
        ServerLimits limits;
        limits.workers = TestWorkers;
        Server server(limits);
        server.Get("/body", [](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(size_t(Size), "application/octet-stream", [](size_t, size_t, httplib::DataSink &) {
                if (auto *stream = Vorlet::Http::ConnectionStream::current())
                    stream->defer(std::make_shared<CountingBody>(std::size_t(Size)));
                return false;
            });
        });
        server.Get("/hello", [](const httplib::Request &, httplib::Response &res) { res.set_content("hello", "text/plain"); });
        const Serving serving(server);
        QVERIFY(serving.ready());
        const int port = serving.port();
        std::vector<std::unique_ptr<RawConnection>> stalled;
        for (int i = 0; i < 4 * TestWorkers; ++i) {
            stalled.push_back(std::make_unique<RawConnection>(port));
            const int small = 4096;
            ::setsockopt(stalled.back()->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            QVERIFY(stalled.back()->send("GET /body HTTP/1.1\r\nHost: x\r\n\r\n"));
        }
        RawConnection reader(port); // stops reading too, then reads on
        QVERIFY(reader.send("GET /body HTTP/1.1\r\nHost: x\r\n\r\n"));
        QTest::qWait(300);
        const qint64 took = helloTakes(port);
        QVERIFY2(took >= 0 && took < 1000, qPrintable(u"answered after %1 ms"_s.arg(took)));
        // Its body, then a next request on the same connection.
        QVERIFY(reader.send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
        const QByteArray replies = receiveReplies(reader, 2, 10000);
        const qsizetype bodyStart = replies.indexOf("\r\n\r\n") + 4;
        QCOMPARE(statusLine(replies), "HTTP/1.1 200 OK"_ba);
        const QByteArray body = replies.mid(bodyStart, Size);
        const QByteArray expected = counting(Size);
        qsizetype differs = 0;
        while (differs < body.size() && body[differs] == expected[differs])
            ++differs;
        QVERIFY2(body == expected, qPrintable(u"%1 bytes, first difference at %2"_s.arg(body.size()).arg(differs)));
        QVERIFY(replies.endsWith("\r\n\r\nhello"));
    }

    // Idle connections (nothing sent) up to every limit, from one host or from several: a
    // host keeps only its share, and an honest client is still answered at once.
    void idleConnectionsLockNoOneOut_data()
    {
        QTest::addColumn<int>("hosts");
        QTest::addColumn<int>("perHost");
        QTest::newRow("one-host") << 1 << 200;
        QTest::newRow("many-hosts") << 5 << 16;
    }
    void idleConnectionsLockNoOneOut()
    {
        QFETCH(int, hosts);
        QFETCH(int, perHost);
        ServerLimits limits;
        limits.workers = TestWorkers;
        limits.maxConnections = 64;
        limits.maxConnectionsPerClient = 16;
        Server server(limits);
        server.Get("/hello", [](const httplib::Request &, httplib::Response &res) { res.set_content("hello", "text/plain"); });
        const Serving serving(server);
        QVERIFY(serving.ready());
        const int port = serving.port();
        std::vector<std::unique_ptr<RawConnection>> idle;
        for (int host = 0; host < hosts; ++host) {
            const QByteArray from = "127.0.0." + QByteArray::number(host + 2);
            for (int i = 0; i < perHost; ++i) {
                idle.push_back(std::make_unique<RawConnection>(port, from.constData()));
                QVERIFY(idle.back()->isOpen());
            }
        }
        QTest::qWait(300);
        for (int round = 0; round < 3; ++round) {
            RawConnection client(port);
            QVERIFY(client.send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
            const QByteArray reply = receiveReplies(client, 1, 1000);
            QCOMPARE(statusLine(reply), "HTTP/1.1 200 OK"_ba);
        }
        const auto open = std::count_if(idle.begin(), idle.end(), [](const auto &c) { return !c->closedByPeer(); });
        QVERIFY2(open <= std::min(hosts * limits.maxConnectionsPerClient, limits.maxConnections),
                 qPrintable(u"%1 idle connections kept"_s.arg(open)));
    }

    // Far more clients trickling their requests than there are workers: the others are still
    // answered at once, and the trickling ones get 408 and are closed at the head deadline.
    void slowClientsHoldNoWorker_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QByteArray>("trickle");
        QTest::newRow("head") << "GET /hello HTTP/1.1\r\n"_ba << "X-Slow: 1\r\n"_ba;
        QTest::newRow("small-body") << "POST /echo HTTP/1.1\r\nAuthorization: x\r\nContent-Length: 1000\r\n\r\n"_ba
                                    << "0123456789"_ba;
    }
    void slowClientsHoldNoWorker()
    {
        QFETCH(QByteArray, start);
        QFETCH(QByteArray, trickle);
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < 40; ++i) {
            slow.push_back(std::make_unique<RawConnection>(m_port));
            QVERIFY(slow.back()->send(start));
        }
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < 600) {
            for (const auto &connection : slow)
                connection->send(trickle);
            RawConnection client(m_port);
            QVERIFY(client.send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
            const QByteArray reply = receiveReplies(client, 1, 1000);
            QCOMPARE(statusLine(reply), "HTTP/1.1 200 OK"_ba);
            QVERIFY(reply.endsWith("hello"));
            QTest::qWait(100);
        }
        for (const auto &connection : slow) {
            const QByteArray reply = connection->receiveAll(int(TestHeadDeadline.count()) + 2000);
            QCOMPARE(statusLine(reply), "HTTP/1.1 408 Request Timeout"_ba);
            QVERIFY(connection->closedByPeer());
        }
    }

    // Heads over the limits are answered as soon as the limit is passed, without waiting for
    // the rest, and the connection is closed.
    void oversizeHeads_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("status");
        const QByteArray longPath = "/" + QByteArray(ServerLimits::RequestLineBytes, 'a');
        // "GET ", the path, " HTTP/1.1" and CR LF: exactly the limit.
        const QByteArray atLimit = "/" + QByteArray(ServerLimits::RequestLineBytes - 16, 'a');
        QByteArray manyHeaders = "GET /hello HTTP/1.1\r\n";
        while (manyHeaders.size() <= qsizetype(ServerLimits::HeadBytes))
            manyHeaders += "X-Filler: " + QByteArray(1000, 'b') + "\r\n";
        QTest::newRow("request-line-at-limit") << QByteArray("GET " + atLimit + " HTTP/1.1\r\n\r\n") << "HTTP/1.1 404 Not Found"_ba;
        QTest::newRow("request-line-over-limit") << QByteArray("GET " + longPath + " HTTP/1.1\r\n\r\n") << "HTTP/1.1 414 URI Too Long"_ba;
        QTest::newRow("endless-request-line") << QByteArray("GET /" + QByteArray(1 << 20, 'a')) << "HTTP/1.1 414 URI Too Long"_ba;
        QTest::newRow("endless-header-line") << QByteArray("GET /hello HTTP/1.1\r\nX-Long: " + QByteArray(1 << 20, 'c'))
                                             << "HTTP/1.1 431 Request Header Fields Too Large"_ba;
        QTest::newRow("headers-over-limit") << manyHeaders << "HTTP/1.1 431 Request Header Fields Too Large"_ba;
    }
    void oversizeHeads()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, status);
        RawConnection connection(m_port);
        connection.send(head); // may stop part way once the server has answered and closed
        QCOMPARE(statusLine(receiveReplies(connection, 1, 3000)), status);
        if (!status.contains("404")) {
            connection.receiveAll(int(ServerLimits::LingerTime.count()) + 1000);
            QVERIFY(connection.closedByPeer());
        }
    }

    // A refused request announcing a huge body is answered before any of it is sent; its
    // handler never runs, and the connection closes soon after.
    void refusedBeforeBody()
    {
        const int before = m_bodiesRead;
        RawConnection connection(m_port);
        QVERIFY(connection.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 536870912\r\n\r\n"));
        const QByteArray reply = connection.receiveAll(1000);
        QCOMPARE(statusLine(reply), "HTTP/1.1 401 Unauthorized"_ba);
        // The client keeps sending a while: the server reads and drops it, then closes.
        const QByteArray chunk(64 * 1024, 'x');
        QElapsedTimer elapsed;
        elapsed.start();
        while (connection.send(chunk) && elapsed.elapsed() < 10000)
            ;
        QVERIFY2(elapsed.elapsed() < int(ServerLimits::LingerTime.count()) + 2000, "the refused body was read on and on");
        QCOMPARE(int(m_bodiesRead), before);
    }

    // A request whose head and body come a few bytes at a time, split anywhere, is read whole.
    void requestInPieces()
    {
        const QByteArray request = "POST /echo HTTP/1.1\r\nHost: x\r\nAuthorization: x\r\n"
                                   "Content-Length: 26\r\n\r\nabcdefghijklmnopqrstuvwxyz";
        RawConnection connection(m_port);
        for (qsizetype at = 0; at < request.size(); at += 3) {
            QVERIFY(connection.send(request.mid(at, 3)));
            QTest::qWait(2);
        }
        const QByteArray reply = receiveReplies(connection, 1, 3000);
        QCOMPARE(statusLine(reply), "HTTP/1.1 200 OK"_ba);
        QVERIFY(reply.endsWith("\r\n\r\n26"));
    }

    // Requests one after another on one connection, sent together or with bodies between them,
    // are each answered once and in order.
    void requestsShareAConnection()
    {
        RawConnection connection(m_port);
        QVERIFY(connection.send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"
                                "POST /echo HTTP/1.1\r\nHost: x\r\nAuthorization: x\r\nContent-Length: 10\r\n\r\n0123456789"
                                "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
        const QByteArray replies = receiveReplies(connection, 3, 3000);
        QCOMPARE(replies.count("HTTP/1.1 200 OK"), 3);
        QVERIFY(replies.contains("\r\n\r\n10HTTP/1.1"));
        QVERIFY(replies.endsWith("hello"));
        // The connection stays open for more.
        QVERIFY(connection.send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
        QCOMPARE(statusLine(receiveReplies(connection, 1, 3000)), "HTTP/1.1 200 OK"_ba);
    }

    // A reply its handler calls repeatable goes again, byte for byte, to requests of the same
    // head from the third on (the second keeps it), without the handler: not to another head,
    // nor once its check fails, nor as the last reply of a connection (which says it closes);
    // one too large to keep is made again each time; a client that reads slowly gets it whole,
    // then the replies after it.
    void readyReplies_data()
    {
        QTest::addColumn<QList<QByteArrayList>>("connections"); // the paths asked for on each, in turn
        QTest::addColumn<QByteArray>("extra");                  // more header lines of each request
        QTest::addColumn<int>("keepAliveMax");
        QTest::addColumn<bool>("staleAfterFirst"); // the check fails once the first reply is in
        QTest::addColumn<bool>("slowReader");      // all sent at once, read through a small buffer
        QTest::addColumn<int>("handled");
        using Paths = QList<QByteArrayList>;
        const QByteArrayList thrice{"/ready/5", "/ready/5", "/ready/5"};
        const QByteArray none;
        QTest::newRow("same-head") << Paths{thrice + thrice} << none << 100 << false << false << 2;
        QTest::newRow("across-connections") << Paths{{"/ready/5"}, {"/ready/5"}, {"/ready/5"}} << none << 100 << false
                                            << false << 2;
        QTest::newRow("other-head") << Paths{{"/ready/5", "/ready/5", "/ready/6", "/ready/5"}} << none << 100 << false
                                    << false << 3;
        QTest::newRow("no-longer-current") << Paths{thrice} << none << 100 << true << false << 3;
        QTest::newRow("last-of-connection") << Paths{thrice + QByteArrayList{"/ready/5"}} << none << 4 << false << false << 3;
        QTest::newRow("asked-to-close") << Paths{{"/ready/5"}, {"/ready/5"}, {"/ready/5"}} << "Connection: close\r\n"_ba
                                        << 100 << false << false << 3;
        QTest::newRow("too-large") << Paths{{"/ready/200000", "/ready/200000", "/ready/200000"}} << none << 100 << false
                                   << false << 3;
        QTest::newRow("slow-reader") << Paths{{"/ready/60000", "/ready/60000", "/ready/60000", "/ready/5"}} << none
                                     << 100 << false << true << 3;
    }
    void readyReplies()
    {
        QFETCH(QList<QByteArrayList>, connections);
        QFETCH(QByteArray, extra);
        QFETCH(int, keepAliveMax);
        QFETCH(bool, staleAfterFirst);
        QFETCH(bool, slowReader);
        QFETCH(int, handled);
        ServerLimits limits;
        limits.workers = TestWorkers;
        Server server(limits);
        server.set_keep_alive_max_count(size_t(keepAliveMax));
        std::atomic<int> calls{0};
        std::atomic<bool> current{true};
        server.Get(R"(/ready/(\d+))", [&](const httplib::Request &req, httplib::Response &res) {
            ++calls;
            if (auto *stream = Vorlet::Http::ConnectionStream::current())
                stream->repeatable([&current] { return current.load(); });
            res.set_content(counting(std::stoll(req.matches[1])).toStdString(), "application/octet-stream");
        });
        const Serving serving(server);
        QVERIFY(serving.ready());
        const auto request = [&extra](const QByteArray &path) -> QByteArray {
            return "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n";
        };

        QHash<QByteArray, QByteArray> firstReply; // by path
        for (const QByteArrayList &paths : connections) {
            RawConnection connection(serving.port());
            QByteArrayList replies;
            if (slowReader) {
                const int small = 4096;
                ::setsockopt(connection.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                QByteArray all;
                for (const QByteArray &path : paths)
                    all += request(path);
                QVERIFY(connection.send(all));
                QTest::qWait(200); // the server meets a full socket
                replies = splitReplies(receiveReplies(connection, int(paths.size()), 10000));
            } else {
                for (const QByteArray &path : paths) {
                    QVERIFY(connection.send(request(path)));
                    replies += splitReplies(receiveReplies(connection, 1, 3000));
                    if (staleAfterFirst)
                        current = false;
                }
            }
            QCOMPARE(replies.size(), paths.size());
            for (qsizetype i = 0; i < paths.size(); ++i) {
                const QByteArray &reply = replies[i];
                QCOMPARE(statusLine(reply), "HTTP/1.1 200 OK"_ba);
                QVERIFY(reply.endsWith(QByteArray("\r\n\r\n" + counting(paths[i].mid(7).toLongLong()))));
                const bool last = i + 1 == keepAliveMax;
                QCOMPARE(reply.contains("\r\nConnection: close\r\n"), last || extra.contains("close"));
                if (last)
                    continue;
                const QByteArray first = firstReply.value(paths[i], reply);
                QCOMPARE(reply, first);
                firstReply[paths[i]] = first;
            }
        }
        QCOMPARE(calls.load(), handled);
    }

    // A server told which headers no reply of its depends on keeps its ready replies without
    // them: requests that differ only there (in any case of the name) get the reply kept for
    // the others; requests that differ in another header, or fold a line, are answered anew.
    void readyRepliesLeaveOutIgnoredHeaders_data()
    {
        QTest::addColumn<QByteArrayList>("extras"); // more header lines of each request, in turn
        QTest::addColumn<int>("handled");
        QTest::newRow("ignored-differ") << QByteArrayList{"User-Agent: a\r\n", "User-Agent: b\r\nReferer: x\r\n",
                                                          "user-agent: c\r\n"}
                                        << 2;
        QTest::newRow("other-differs") << QByteArrayList{"Accept: a\r\n", "Accept: b\r\n", "Accept: c\r\n"} << 3;
        QTest::newRow("other-beside-ignored") << QByteArrayList{"User-Agent: a\r\nAccept: a\r\n",
                                                                "User-Agent: a\r\nAccept: b\r\n",
                                                                "User-Agent: b\r\nAccept: c\r\n"}
                                              << 3;
    }
    void readyRepliesLeaveOutIgnoredHeaders()
    {
        QFETCH(QByteArrayList, extras);
        QFETCH(int, handled);
        ServerLimits limits;
        limits.workers = TestWorkers;
        Server server(limits);
        server.setHeadersRepliesIgnore({"User-Agent", "Referer"});
        std::atomic<int> calls{0};
        server.Get("/ready", [&](const httplib::Request &, httplib::Response &res) {
            ++calls;
            if (auto *stream = Vorlet::Http::ConnectionStream::current())
                stream->repeatable([] { return true; });
            res.set_content("ready", "text/plain");
        });
        const Serving serving(server);
        QVERIFY(serving.ready());
        RawConnection connection(serving.port());
        for (const QByteArray &extra : extras) {
            QVERIFY(connection.send("GET /ready HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n"));
            const QByteArray reply = receiveReplies(connection, 1, 3000);
            QCOMPARE(statusLine(reply), "HTTP/1.1 200 OK"_ba);
            QVERIFY(reply.endsWith("\r\n\r\nready"));
        }
        QCOMPARE(calls.load(), handled);
    }

    // A server stopped from another thread while its loop winds down ends its loop every time,
    // however the two meet.
    void stopsEndTheLoop()
    {
        for (int i = 0; i < 300; ++i) {
            ServerLimits limits;
            limits.workers = TestWorkers;
            auto server = std::make_unique<Server>(limits);
            QVERIFY(server->bind("127.0.0.1", 0) > 0);
            std::thread loop([&server] { server->listen_after_bind(); });
            while (!server->is_running())
                std::this_thread::yield();
            server->stop();
            if (!server->waitStopped(std::chrono::seconds(5))) {
                loop.detach();
                (void)server.release(); // its loop still runs
                QFAIL(qPrintable(u"the loop did not end, stop %1"_s.arg(i)));
            }
            loop.join();
        }
    }

    // A handler that runs far past every deadline and timeout of the server (the head and
    // request deadlines, the read, write and keep-alive timeouts, with the sweep going on the
    // whole time) still gets its answer to the client, as a pin that fetches for minutes must.
    void longHandlersAreAnswered_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("post-then-close") << "POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"_ba;
        QTest::newRow("post-kept-alive") << "POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"_ba;
        QTest::newRow("get") << "GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"_ba;
    }
    void longHandlersAreAnswered()
    {
        QFETCH(QByteArray, request);
        constexpr std::chrono::milliseconds Short{300};
        ServerLimits limits;
        limits.workers = TestWorkers;
        limits.headDeadline = Short;
        limits.requestDeadline = Short;
        Server server(limits);
        server.set_read_timeout(Short);
        server.set_write_timeout(Short);
        server.set_keep_alive_timeout(1);
        const auto slow = [](const httplib::Request &, httplib::Response &res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            res.set_content("done", "text/plain");
        };
        server.Get("/slow", slow);
        server.Post("/slow", slow);
        const Serving serving(server);
        QVERIFY(serving.ready());
        const int port = serving.port();

        RawConnection connection(port);
        QVERIFY(connection.send(request));
        const QByteArray reply = receiveReplies(connection, 1, 10000);
        QCOMPARE(statusLine(reply), "HTTP/1.1 200 OK"_ba);
        QVERIFY(reply.endsWith("\r\n\r\ndone"));
    }
};

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
