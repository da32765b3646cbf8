/*
 * Runs the node controller's HTTP calls against a local stub server and checks both what goes over
 * the wire and what the caller gets back. init makes a new stub and a new controller and points
 * the controller's API port at the stub. A test then sets an answer for a path, makes the call,
 * lets QCoro::waitFor turn the event loop until it ends, and compares the result, the request
 * lines or the log. Messages that must appear are announced before the call that writes them,
 * because Qt Test fails a test whose announced message does not come.
 */
#include "stubnodeapi.h"

#include <ipfs/ipfsdaemon.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Ipfs;
using Vorlet::ErrorCode;
using Vorlet::VorletError;

// Qt Test runs the private slots in their declared order. A slot ending in _data fills the table
// for the slot of the same name without that ending, and init and cleanup run around each row, so
// rows share neither stub nor controller.
class TestIPFSAPI final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // The pattern is dropped when a test function ends, so it has to be set again here. It
        // matches every text, which makes a warning nobody announced a failure.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        m_stub.emplace();
        m_daemon.emplace();
        // The ports are given in the order swarm, API, gateway. Just the middle one has a listener
        // behind it, the stub.
        m_daemon->usePorts(4001, m_stub->port(), 18181);
    }
    // The controller goes before the server its calls talk to. Some tests have already emptied one
    // of the two; resetting an empty optional does nothing.
    void cleanup()
    {
        m_daemon.reset();
        m_stub.reset();
    }

    // The address depends on nothing but its parameters, so no controller is involved. An empty
    // argument list must leave no question mark at the end.
    void urlForPortAndPath()
    {
        QCOMPARE(IPFSDaemon::apiUrl(5981, u"stats/bw"_s, {}).toString(QUrl::FullyEncoded),
                 u"http://127.0.0.1:5981/api/v0/stats/bw"_s);
    }

    // Each row gives the whole request line as the stub reads it, so the method, the path prefix
    // and the encoding of the arguments are checked together.
    void requestForm_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QueryArguments>("arguments");
        QTest::addColumn<QByteArray>("requestLine");
        QTest::newRow("no-arguments") << u"stats/bw"_s << QueryArguments()
                                      << "POST /api/v0/stats/bw HTTP/1.1"_ba;
        QTest::newRow("slash-and-colon-unescaped")
            << u"name/resolve"_s << QueryArguments{{u"arg"_s, u"/ipns/k51qzi:x"_s}}
            << "POST /api/v0/name/resolve?arg=/ipns/k51qzi:x HTTP/1.1"_ba;
        QTest::newRow("blank-encoded") << u"name/resolve"_s << QueryArguments{{u"arg"_s, u"my site.eth"_s}}
                                       << "POST /api/v0/name/resolve?arg=my%20site.eth HTTP/1.1"_ba;
        // Unescaped, the & would start a second argument, the + could be read as a blank and the #
        // would cut the rest off as a fragment. Encoded as %26, %3D, %2B and %23 they stay inside
        // the one value, and recursive is not set.
        QTest::newRow("separators-cannot-add-arguments")
            << u"pin/add"_s << QueryArguments{{u"arg"_s, u"bafy&recursive=false+x#y"_s}}
            << "POST /api/v0/pin/add?arg=bafy%26recursive%3Dfalse%2Bx%23y HTTP/1.1"_ba;
        // Arguments are sent in the order the caller lists them; sorting by name would put arg
        // before key.
        QTest::newRow("order-kept")
            << u"name/publish"_s << QueryArguments{{u"key"_s, u"site"_s}, {u"arg"_s, u"/ipfs/bafy"_s}}
            << "POST /api/v0/name/publish?key=site&arg=/ipfs/bafy HTTP/1.1"_ba;
    }
    void requestForm()
    {
        QFETCH(QString, path);
        QFETCH(QueryArguments, arguments);
        QFETCH(QByteArray, requestLine);
        // The empty braces stand for StubReply's defaults: status 200, body {} and no delay. A
        // path without an answer gets 404 from the stub.
        m_stub->answer("/api/v0/" + path.toUtf8(), {});
        const auto body = QCoro::waitFor(m_daemon->runAPICommand(path, arguments, 5));
        QVERIFY(body);
        // Comparing the whole list also shows that the call was sent once and not repeated.
        QCOMPARE(m_stub->requests(), QList<QByteArray>{requestLine});
    }

    // The rows sit on both sides of the upper edge: 299 still succeeds, 300 is already a failure,
    // so a redirect does not count as an answer.
    void statusDecidesSuccess_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("ok");
        QTest::newRow("200") << 200 << true;
        QTest::newRow("204") << 204 << true;
        QTest::newRow("299") << 299 << true;
        QTest::newRow("300") << 300 << false;
        QTest::newRow("404") << 404 << false;
        QTest::newRow("500") << 500 << false;
    }
    void statusDecidesSuccess()
    {
        QFETCH(int, status);
        QFETCH(bool, ok);
        // HTTP allows no body with 204, so that row sends none. The call must still succeed, with
        // an empty value.
        m_stub->answer("/api/v0/id", {status, status == 204 ? QByteArray() : "{}"_ba});
        const auto body = QCoro::waitFor(m_daemon->runAPICommand(u"id"_s, {}, 5));
        QCOMPARE(body.has_value(), ok);
        if (!ok)
            QCOMPARE(body.error().kind, VorletError::IPFSAPIError);
    }

    // A controller that was given no ports fails the call itself. The kind is IPFSError, unlike
    // the IPFSAPIError of a bad status, and the running stub sees no request.
    void noPortSendsNothing()
    {
        QTest::ignoreMessage(QtInfoMsg, "IPFS Daemon Init");
        IPFSDaemon fresh;
        const auto body = QCoro::waitFor(fresh.runAPICommand(u"id"_s, {}, 5));
        QVERIFY(!body);
        QCOMPARE(body.error().kind, VorletError::IPFSError);
        QVERIFY(m_stub->requests().isEmpty());
    }

    // When no HTTP answer comes at all, the error keeps the network code and the kind
    // UnknownError; it is not turned into an IPFSAPIError as a bad status is.
    void transportFailuresPassUnchanged()
    {
        // The number has to be read while the server still exists.
        const quint16 closed = m_stub->port();
        m_stub.reset(); // nobody listens there any more
        m_daemon->usePorts(4001, closed, 18181);
        const auto body = QCoro::waitFor(m_daemon->runAPICommand(u"pin/add"_s, {{u"arg"_s, u"bafy"_s}}, 5));
        QVERIFY(!body);
        QCOMPARE(body.error().code, ErrorCode::Network);
        QCOMPARE(body.error().kind, VorletError::UnknownError);
    }

    // The time limit is in seconds and may be a fraction: 0.3 here, against an answer held back
    // for 3000 ms. The bound of 2500 ms lies below that delay, so the call must have ended by its
    // own limit.
    void slowAnswerTimesOut()
    {
        m_stub->answer("/api/v0/id", {200, "{}", 3000});
        QElapsedTimer timer;
        timer.start();
        const auto body = QCoro::waitFor(m_daemon->runAPICommand(u"id"_s, {}, 0.3));
        QVERIFY(!body);
        QCOMPARE(body.error().code, ErrorCode::Timeout);
        QVERIFY(timer.elapsed() < 2500);
    }

    // The bytes ff and fe cannot occur in UTF-8. The body must come back byte for byte, neither
    // decoded nor refused.
    void bodyThatIsNotTextIsReturned()
    {
        m_stub->answer("/api/v0/block/get", {200, "\xff\xfe\x01"_ba});
        const auto body = QCoro::waitFor(m_daemon->runAPICommand(u"block/get"_s, {}, 5));
        QCOMPARE(body.value(), "\xff\xfe\x01"_ba);
    }

    // For swarm/peers the log gives the number of entries in place of the body, 2 for the two
    // addresses here. The version call logs its body, with its arguments in brackets after the
    // path.
    void debugLines()
    {
        m_stub->answer("/api/v0/swarm/peers", {200, R"({"Peers":[{"Addr":"a"},{"Addr":"b"}]})"_ba});
        m_stub->answer("/api/v0/version", {200, R"({"Version":"0.15.0"})"_ba});
        QTest::ignoreMessage(QtDebugMsg, "IPFS API Response for swarm/peers: 2 peers");
        QVERIFY(QCoro::waitFor(m_daemon->runAPICommand(u"swarm/peers"_s, {}, 5)));
        QTest::ignoreMessage(QtDebugMsg, R"(IPFS API Response for version / ["arg": "x"]: {"Version":"0.15.0"})");
        QVERIFY(QCoro::waitFor(m_daemon->runAPICommand(u"version"_s, {{u"arg"_s, u"x"_s}}, 5)));
    }

    // Two calls overlap on one controller: the publish is answered after 1500 ms, while the id
    // call must be back within 1000 ms.
    void waitingCallDoesNotHoldOthersBack()
    {
        m_stub->answer("/api/v0/name/publish", {200, R"({"Name":"k51","Value":"/ipfs/bafy"})"_ba, 1500});
        m_stub->answer("/api/v0/id", {});
        bool slowDone = false;
        // Starts the call without waiting for it; the callback runs later from the event loop.
        QCoro::connect(m_daemon->runAPICommand(u"name/publish"_s, {}, 10), this,
                       [&slowDone](const Vorlet::Result<QByteArray> &) { slowDone = true; });
        QElapsedTimer timer;
        timer.start();
        QVERIFY(QCoro::waitFor(m_daemon->runAPICommand(u"id"_s, {}, 5)));
        QVERIFY(!slowDone);
        QVERIFY(timer.elapsed() < 1000);
        // Besides checking that the slow call ends, this keeps slowDone alive until the callback,
        // which holds a reference to it, has run.
        QTRY_VERIFY(slowDone);
    }

    // A controller that goes away ends the calls still waiting for their answers: each fails
    // then, instead of waiting for ever on a reply that went with it.
    void callsInFlightEndWithTheirController()
    {
        // The answer would come after 5 s as a success and the time limit after 30 s, so a failure
        // seen before that can come from the controller's end alone.
        m_stub->answer("/api/v0/repo/stat", {200, "{}", 5000});
        std::optional<Vorlet::Result<QByteArray>> result;
        QCoro::connect(m_daemon->runAPICommand(u"repo/stat"_s, {}, 30), this,
                       [&result](const Vorlet::Result<QByteArray> &answer) { result = answer; });
        // The controller may go only once the stub has the request; before that the call might not
        // be in flight yet.
        QTRY_COMPARE(m_stub->count("/api/v0/repo/stat"), 1);
        m_daemon.reset();
        // The outer optional tells that the callback ran, the inner result how the call ended.
        QTRY_VERIFY(result);
        QVERIFY(!*result);
    }

    // On success the leading /ipfs/ is cut off and the rest, sub-path included, is kept:
    // /ipfs/bafyroot/a/b.html gives bafyroot/a/b.html. A path under /ipns/ is an error, not a
    // second lookup. A body that cannot be decoded logs two messages, a bad status just the
    // general one.
    void resolve_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("errors");
        const QString failed = u"Failed to resolve IPNS or DNSLink k51: "_s;
        QTest::newRow("cid") << 200 << R"({"Path":"/ipfs/bafyroot"})"_ba << u"bafyroot"_s << QStringList();
        QTest::newRow("cid-with-sub-path") << 200 << R"({"Path":"/ipfs/bafyroot/a/b.html"})"_ba
                                           << u"bafyroot/a/b.html"_s << QStringList();
        QTest::newRow("ipns-path") << 200 << R"({"Path":"/ipns/k51other"})"_ba << QString()
                                   << QStringList{failed + uR"(unknown result from API call, got {"Path":"/ipns/k51other"})"_s};
        QTest::newRow("undecodable") << 200 << R"({"Message":"x"})"_ba << QString()
                                     << QStringList{failed + uR"(got error from API call, error: {"Message":"x"})"_s,
                                                    failed + u"error when accessing IPFS API, cause: .*"_s};
        QTest::newRow("node-error") << 500 << R"({"Message":"could not resolve name","Type":"error"})"_ba
                                    << QString() << QStringList{failed + u"error when accessing IPFS API, cause: .*"_s};
    }
    void resolve()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, result);
        QFETCH(QStringList, errors);
        m_stub->answer("/api/v0/name/resolve", {status, body});
        QTest::ignoreMessage(QtInfoMsg, "Resolving IPNS or DNSLink k51");
        // The text is escaped first, so the braces and quotes of the JSON match literally; then
        // the escaped form of .* is turned back into a wildcard for the part that varies.
        for (const QString &error : errors)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u'^' + QRegularExpression::escape(error).replace(u"\\.\\*"_s, u".*"_s) + u'$'));
        const auto resolved = QCoro::waitFor(m_daemon->resolve(u"k51"_s));
        // A failed result reads as an empty string, which is what the failing rows carry.
        QCOMPARE(resolved.value_or(QString()), result);
        if (!resolved)
            QCOMPARE(resolved.error().kind, VorletError::IPFSAPIError);
        QCOMPARE(m_stub->requests(), QList<QByteArray>{"POST /api/v0/name/resolve?arg=k51 HTTP/1.1"_ba});
    }

    // The undecodable row has a fraction for TotalIn and none of the other fields; it logs the
    // body it could not read and then the general failure. With status 500 the body is not
    // decoded, so one message is enough.
    void bandwidth_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("errors");
        const QString failed = u"Failed to get IPFS bandwidth stats: "_s;
        QTest::newRow("ok") << 200 << R"({"TotalIn":100,"TotalOut":50,"RateIn":1.5,"RateOut":2})"_ba << QStringList();
        QTest::newRow("undecodable")
            << 200 << R"({"TotalIn":1.5})"_ba
            << QStringList{failed + uR"(got error from API call, result: {"TotalIn":1.5} error: .*)"_s,
                           failed + u"error when accessing IPFS API, cause: .*"_s};
        QTest::newRow("node-error") << 500 << "{}"_ba
                                    << QStringList{failed + u"error when accessing IPFS API, cause: .*"_s};
    }
    void bandwidth()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, errors);
        m_stub->answer("/api/v0/stats/bw", {status, body});
        QTest::ignoreMessage(QtInfoMsg, "Getting IPFS bandwidth stats");
        for (const QString &error : errors)
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u'^' + QRegularExpression::escape(error).replace(u"\\.\\*"_s, u".*"_s) + u'$'));
        const auto sample = QCoro::waitFor(m_daemon->getBandwidthStats());
        // A row succeeds exactly when it lists no errors.
        QCOMPARE(sample.has_value(), errors.isEmpty());
        if (sample)
            QCOMPARE(*sample, (IPFSBandwidth{100, 50, 1.5, 2}));
        else
            QCOMPARE(sample.error().kind, VorletError::IPFSAPIError);
    }

    // Both calls pass the bare identifier as arg. The refusal of pin/rm reaches the caller as an
    // API error, and the last comparison shows that neither call was repeated.
    void pinAndUnpin()
    {
        m_stub->answer("/api/v0/pin/add", {200, R"({"Pins":["bafy"]})"_ba});
        m_stub->answer("/api/v0/pin/rm", {500, R"({"Message":"not pinned"})"_ba});
        QTest::ignoreMessage(QtInfoMsg, "Pinning bafy");
        QVERIFY(QCoro::waitFor(m_daemon->pin(u"bafy"_s)));
        QTest::ignoreMessage(QtInfoMsg, "Unpinning bafy");
        const auto unpinned = QCoro::waitFor(m_daemon->unpin(u"bafy"_s));
        QVERIFY(!unpinned);
        QCOMPARE(unpinned.error().kind, VorletError::IPFSAPIError);
        QCOMPARE(m_stub->requests(), (QList<QByteArray>{"POST /api/v0/pin/add?arg=bafy HTTP/1.1"_ba,
                                                        "POST /api/v0/pin/rm?arg=bafy HTTP/1.1"_ba}));
    }

private:
    // Declared before the controller and so destroyed after it, the same order cleanup keeps.
    std::optional<StubNodeApi> m_stub;
    std::optional<IPFSDaemon> m_daemon;
};

// The calls need an event loop for sockets and timers but no windows, so a core application is
// enough.
QTEST_GUILESS_MAIN(TestIPFSAPI)
#include "tst_ipfsapi.moc"
