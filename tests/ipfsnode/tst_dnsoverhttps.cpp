// Names under a suffix with a DNS-over-HTTPS resolver ("DNS.Resolvers", and ".eth" by
// default) resolve through it, from the command line and the gateway; answers are kept for
// their TTL, and a resolver that answers badly or slowly is an error, never a hang.

#include "following/dnsstub.h"
#include "nodehttp.h"
#include "nodepeer.h"
#include "processmargin.h"
#include "testfiles.h"

#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A DNS-over-HTTPS resolver on 127.0.0.1 (plain HTTP, which the node takes from loopback only):
// POST /dns-query with a DNS message, answered from a DnsStub's table, or badly on request.
class DohStub
{
public:
    enum class Mode { Good, Garbage, ServerError, OtherQuestion, Slow };

    DohStub()
    {
        m_server.Post("/dns-query", [this](const httplib::Request &request, httplib::Response &response) {
            const QByteArray query = QByteArray::fromStdString(request.body);
            ++m_queries;
            switch (m_mode.load()) {
            case Mode::Good:
                response.set_content(m_dns.answer(query).toStdString(), "application/dns-message");
                return;
            case Mode::Garbage:
                response.set_content("this is no DNS message", "application/dns-message");
                return;
            case Mode::ServerError:
                response.status = 500;
                return;
            case Mode::OtherQuestion: {
                // A well-formed answer to a question that was not asked.
                QByteArray other = query.left(12) + "\x05" "other" "\x03" "eth" "\x00\x00\x10\x00\x01"_ba;
                response.set_content(m_dns.answer(other).toStdString(), "application/dns-message");
                return;
            }
            case Mode::Slow:
                for (int i = 0; i < 300 && m_running; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                response.set_content(m_dns.answer(query).toStdString(), "application/dns-message");
                return;
            }
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~DohStub()
    {
        m_running = false;
        m_server.stop();
        m_thread.join();
    }

    QString url() const { return u"http://127.0.0.1:%1/dns-query"_s.arg(m_port); }
    DnsStub &records() { return m_dns; }
    void setMode(Mode mode) { m_mode = mode; }
    int queries() const { return m_queries; }

private:
    DnsStub m_dns;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<Mode> m_mode = Mode::Good;
    std::atomic<int> m_queries = 0;
    std::atomic<bool> m_running = true;
};

// A resolver on 127.0.0.1 that takes each request and then sends the head of its answer a byte
// every half second, for a minute: every read succeeds within its timeout, the answer never ends.
class DrippingResolver
{
public:
    DrippingResolver()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_fd, 16) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            while (m_running) {
                pollfd ready{m_fd, POLLIN, 0};
                if (::poll(&ready, 1, 100) <= 0)
                    continue;
                const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0)
                    m_clients.emplace_back([this, client] { drip(client); });
            }
        });
    }
    ~DrippingResolver()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
        for (std::thread &client : m_clients)
            client.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    QString url() const { return u"http://127.0.0.1:%1/dns-query"_s.arg(m_port); }

private:
    void drip(int client)
    {
        char request[4096];
        (void)::recv(client, request, sizeof request, 0);
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/dns-message\r\nX-Drip: ";
        (void)::send(client, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
        for (int i = 0; i < 120 && m_running; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (::send(client, "a", 1, MSG_NOSIGNAL) != 1)
                break;
        }
        ::close(client);
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_running = true;
    std::thread m_thread;
    std::vector<std::thread> m_clients; // the accepting thread's
};

} // namespace

Q_DECLARE_METATYPE(DohStub::Mode)

class TestDnsOverHttps : public QObject
{
    Q_OBJECT

    std::unique_ptr<DohStub> m_doh;
    std::unique_ptr<DrippingResolver> m_dripping;
    std::unique_ptr<NodeFixture> m_node;

private Q_SLOTS:
    void initTestCase()
    {
        // Names outside the resolver's suffix would go to this closed loopback port, never to
        // the machine's own DNS server.
        qputenv("VORLET_DNS_RESOLVER", "127.0.0.1:9");
        m_doh = std::make_unique<DohStub>();
        m_dripping = std::make_unique<DrippingResolver>();
        m_node = std::make_unique<NodeFixture>(false);
        QVERIFY2(m_node->isReady(), qPrintable(m_node->errorString()));
        const QString resolvers = u"{\"eth.\": \"%1\", \"drip.eth.\": \"%2\"}"_s.arg(m_doh->url(), m_dripping->url());
        QVERIFY(m_node->run({u"config"_s, u"DNS.Resolvers"_s, resolvers, u"--json"_s}).ok());
        QVERIFY2(m_node->startDaemon(), qPrintable(m_node->errorString()));
    }
    void cleanupTestCase()
    {
        m_node.reset();
        m_dripping.reset();
        m_doh.reset();
        qunsetenv("VORLET_DNS_RESOLVER");
    }
    void init() { m_doh->setMode(DohStub::Mode::Good); }

    void ethNamesResolveThroughTheResolver()
    {
        QTemporaryDir dir;
        QVERIFY(writeFiles(dir.filePath(u"site"_s), {{u"index.html"_s, "<h1>an eth site</h1>"}}));
        const auto added = m_node->run({u"add"_s, u"-r"_s, u"--quieter"_s, u"--cid-version=1"_s, dir.filePath(u"site"_s)});
        QVERIFY2(added.ok(), added.err.constData());
        const QByteArray cid = added.out.trimmed();
        m_doh->records().setTtl(300);
        m_doh->records().setTxt("_dnslink.example.eth", "dnslink=/ipfs/" + cid);

        const auto resolved = m_node->run({u"name"_s, u"resolve"_s, u"/ipns/example.eth"_s});
        QVERIFY2(resolved.ok(), resolved.err.constData());
        QCOMPARE(resolved.out, "/ipfs/" + cid + '\n');
        const int asked = m_doh->queries();
        QCOMPARE(asked, 1); // the "_dnslink." name held the link

        // Kept for its TTL: the gateway's lookup is answered without asking again.
        const Reply page = request(m_node->gatewayPort(), "GET", "/ipns/example.eth/index.html");
        QCOMPARE(page.status, 200);
        QCOMPARE(page.body, "<h1>an eth site</h1>"_ba);
        QCOMPARE(m_doh->queries(), asked);
    }

    void badAnswersAreErrors_data()
    {
        QTest::addColumn<DohStub::Mode>("mode");
        QTest::newRow("not-a-dns-message") << DohStub::Mode::Garbage;
        QTest::newRow("server-error") << DohStub::Mode::ServerError;
        QTest::newRow("answer-to-another-question") << DohStub::Mode::OtherQuestion;
        QTest::newRow("too-slow") << DohStub::Mode::Slow;
    }
    void badAnswersAreErrors()
    {
        QFETCH(DohStub::Mode, mode);
        const QByteArray name = QByteArray(QTest::currentDataTag()) + ".eth";
        m_doh->records().setTxt("_dnslink." + name, "dnslink=/ipfs/bafkqaaa");
        m_doh->setMode(mode);
        QElapsedTimer took;
        took.start();
        const auto resolved = m_node->run({u"name"_s, u"resolve"_s, QString::fromLatin1("/ipns/" + name)}, 40000);
        QVERIFY2(!resolved.ok(), resolved.out.constData());
        QVERIFY2(resolved.err.contains("DNS-over-HTTPS"), resolved.err.constData());
        // The node's lookup limit (10 s), the command line's start and end.
        QVERIFY2(took.elapsed() < 20000 + sanitizerProcessMarginMs, qPrintable(QString::number(took.elapsed())));
        const Reply page = request(m_node->gatewayPort(), "GET", "/ipns/" + name + "/", {}, 40);
        QVERIFY2(page.status >= 400, qPrintable(QString::number(page.status)));
    }

    // A resolver that sends the head of its answer a byte at a time: the lookup still ends at
    // its limit, from the command line and the gateway.
    void drippedHeadsEndInTime()
    {
        QElapsedTimer took;
        took.start();
        const auto resolved = m_node->run({u"name"_s, u"resolve"_s, u"/ipns/site.drip.eth"_s}, 40000);
        // The node's lookup limit (10 s), the command line's start and end.
        QVERIFY2(took.elapsed() < 15000 + sanitizerProcessMarginMs, qPrintable(u"the lookup took %1 ms"_s.arg(took.elapsed())));
        QVERIFY(!resolved.ok());
        QVERIFY2(resolved.err.contains("no answer in time"), resolved.err.constData());
        took.restart();
        const Reply page = request(m_node->gatewayPort(), "GET", "/ipns/other.drip.eth/", {}, 40);
        QVERIFY2(took.elapsed() < 15000, qPrintable(u"the gateway took %1 ms"_s.arg(took.elapsed())));
        QVERIFY2(page.status >= 400, qPrintable(QString::number(page.status)));
    }
};

QTEST_GUILESS_MAIN(TestDnsOverHttps)
#include "tst_dnsoverhttps.moc"
