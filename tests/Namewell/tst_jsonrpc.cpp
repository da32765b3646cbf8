/*
 * Drives the Ethereum JSON-RPC clients and the IPFS gateway client against an HTTP stub on the
 * local machine and checks both what they send and what they make of the reply. A test gives the
 * stub a handler with a canned answer, points a client at the stub's base address and blocks on
 * the coroutine with QCoro::waitFor. It then compares the result, or the NameError kind in its
 * place, with the requests the stub has recorded. Each test builds its own stub, so request counts
 * start from zero. Data-driven tests take their rows from the matching _data slot.
 */
#include "httpstub.h"

#include <Namewell/ethereumapi.h>
#include <Namewell/httpfetch.h>
#include <Namewell/infuraethereumapi.h>
#include <Namewell/ipfsgatewayclient.h>

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Namewell;
using Kind = NameError::Kind;

// The id stays 7 whatever id the request carried, so tests using this reply rely on the client not
// insisting that the two match.
static QByteArray okReply()
{
    return R"({"jsonrpc":"2.0","id":7,"result":"0x"})"_ba;
}

class TestJsonRpc final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt drops the failOnWarning patterns at the end of each test function, so they have to be set
    // again here, before each test and each data row. The pattern matches any text, which turns
    // any logged warning into a failure.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void requestBodyAndHeaders_data()
    {
        QTest::addColumn<QJsonValue>("params");
        QTest::addColumn<bool>("hasParams");
        // Null params mean that the request has no params member at all, while an empty array or
        // object is still sent as given.
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false;
        QTest::newRow("empty-array") << QJsonValue(QJsonArray()) << true;
        QTest::newRow("empty-object") << QJsonValue(QJsonObject()) << true;
        QTest::newRow("array") << QJsonValue(QJsonArray{u"latest"_s, false}) << true;
    }

    void requestBodyAndHeaders()
    {
        QFETCH(QJsonValue, params);
        QFETCH(bool, hasParams);
        HttpStub server([](const StubRequest &) { return StubResponse{200, okReply()}; });
        const EthereumAPI api(QUrl(server.base() + u"/rpc/eth"_s));
        // The second round shows that one const client can be used again; the count of exactly two
        // below also rules out retries and extra requests.
        for (int i = 0; i < 2; ++i) {
            const auto response = QCoro::waitFor(api.request(u"eth_blockNumber"_s, params));
            QVERIFY(response);
            QCOMPARE(response->value, QJsonValue(u"0x"_s));
        }
        QCOMPARE(server.requests().size(), 2);
        for (const StubRequest &request : server.requests()) {
            QCOMPARE(request.method, "POST"_ba);
            QCOMPARE(request.path, "/rpc/eth"_ba);
            QCOMPARE(request.headers.value("content-type"), "application/json"_ba);
            QCOMPARE(request.headers.value("accept"), "application/json"_ba);
            QVERIFY(!request.headers.contains("authorization"));
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            QCOMPARE(body.value(u"jsonrpc"_s), QJsonValue(u"2.0"_s));
            QCOMPARE(body.value(u"method"_s), QJsonValue(u"eth_blockNumber"_s));
            QVERIFY(body.value(u"id"_s).isDouble());
            const double id = body.value(u"id"_s).toDouble();
            // JSON numbers arrive as doubles, so the range check alone would let 1.5 through;
            // comparing with the floor demands a whole number from 0 to 65535.
            QVERIFY(id >= 0 && id <= 65535 && id == std::floor(id));
            QCOMPARE(body.contains(u"params"_s), hasParams);
            if (hasParams)
                QCOMPARE(body.value(u"params"_s), params);
            // With params the members are jsonrpc, method, id and params, without them the first
            // three, so a stray extra member fails here.
            QCOMPARE(body.size(), hasParams ? 4 : 3);
        }
    }

    void scalarParamsAreRefusedBeforeSending_data()
    {
        QTest::addColumn<QJsonValue>("params");
        QTest::newRow("string") << QJsonValue(u"x"_s);
        QTest::newRow("number") << QJsonValue(1);
        QTest::newRow("bool") << QJsonValue(true);
    }

    // JSON-RPC 2.0 allows params to be an array or an object, nothing else. The stub would answer
    // 200 to anything, so the error kind together with a request count of zero proves that the
    // client refuses before it touches the network.
    void scalarParamsAreRefusedBeforeSending()
    {
        QFETCH(QJsonValue, params);
        HttpStub server([](const StubRequest &) { return StubResponse{200, okReply()}; });
        const auto response = QCoro::waitFor(EthereumAPI(QUrl(server.base())).request(u"m"_s, params));
        QVERIFY(!response);
        QCOMPARE(response.error().kind, Kind::InvalidJSONRPCParams);
        QCOMPARE(server.requests().size(), 0);
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("failure"); // -1: a response
        // Tells apart the two kinds of successful call: an RPC error object is still a parsed
        // response, with isError set and the error as its value.
        QTest::addColumn<bool>("isError");
        QTest::addColumn<QJsonValue>("value");
        const int ok = -1;
        QTest::newRow("result-0x") << R"({"jsonrpc":"2.0","id":9,"result":"0x"})"_ba << ok << false << QJsonValue(u"0x"_s);
        QTest::newRow("result-null") << R"({"jsonrpc":"2.0","result":null})"_ba << ok << false << QJsonValue(QJsonValue::Null);
        // With both members present the error is taken and the result dropped, so value is the
        // error object and not "0x".
        QTest::newRow("error-wins") << R"({"jsonrpc":"2.0","result":"0x","error":{"code":3}})"_ba << ok << true
                                    << QJsonValue(QJsonObject{{u"code"_s, 3}});
        // The presence of the error member decides, not its content: a null error still counts as
        // an error, with null as its value.
        QTest::newRow("error-null") << R"({"jsonrpc":"2.0","error":null})"_ba << ok << true << QJsonValue(QJsonValue::Null);
        QTest::newRow("no-jsonrpc") << R"({"result":"0x"})"_ba << int(Kind::InvalidJSONRPCResponse) << false << QJsonValue();
        // The version has to be the string "2.0"; the number 2 is refused in the same way as the
        // string "1.0".
        QTest::newRow("jsonrpc-number") << R"({"jsonrpc":2,"result":"0x"})"_ba << int(Kind::InvalidJSONRPCResponse) << false << QJsonValue();
        QTest::newRow("jsonrpc-1.0") << R"({"jsonrpc":"1.0","result":"0x"})"_ba << int(Kind::InvalidJSONRPCResponse) << false << QJsonValue();
        QTest::newRow("neither") << R"({"jsonrpc":"2.0","id":1})"_ba << int(Kind::InvalidJSONRPCResponse) << false << QJsonValue();
        // A batch reply is refused even though its one element would be accepted if it stood
        // alone.
        QTest::newRow("array") << R"([{"jsonrpc":"2.0","result":"0x"}])"_ba << int(Kind::InvalidJSONRPCResponse) << false << QJsonValue();
        // Text that does not parse gives BadJson, whereas the rows above parse and have the wrong
        // shape, which gives InvalidJSONRPCResponse.
        QTest::newRow("not-json") << "<html>"_ba << int(Kind::BadJson) << false << QJsonValue();
    }

    void replies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, failure);
        QFETCH(bool, isError);
        QFETCH(QJsonValue, value);
        HttpStub server([body](const StubRequest &) { return StubResponse{200, body}; });
        const auto response = QCoro::waitFor(EthereumAPI(QUrl(server.base())).request(u"m"_s, QJsonArray()));
        // The expected kind travels as an int so that -1 can stand for success. After a failure
        // there is no response to read, hence the early return.
        if (failure >= 0) {
            QVERIFY(!response);
            QCOMPARE(int(response.error().kind), failure);
            return;
        }
        QVERIFY(response);
        QCOMPARE(response->isError(), isError);
        QCOMPARE(response->value, value);
    }

    // Sends one 429 reply to both clients. The plain one reports a NetworkError that keeps status
    // and body, so a caller can still read the server's message; the other one hands back the
    // parsed RPC error as a response.
    void errorStatusCarriesTheBody()
    {
        const QByteArray body = R"({"jsonrpc":"2.0","id":1,"error":{"code":-32005,"message":"rate"}})"_ba;
        HttpStub server([body](const StubRequest &) { return StubResponse{429, body}; });
        const auto plain = QCoro::waitFor(EthereumAPI(QUrl(server.base())).request(u"m"_s, QJsonArray()));
        QVERIFY(!plain);
        QCOMPARE(plain.error().kind, Kind::NetworkError);
        QCOMPARE(plain.error().status, 429);
        QCOMPARE(plain.error().body, body);
        // The authorised client parses whatever the status.
        const auto parsed = QCoro::waitFor(InfuraEthereumAPI(QUrl(server.base())).request(u"m"_s, QJsonArray()));
        QVERIFY(parsed && parsed->isError());
    }

    void authorizationHeaders()
    {
        HttpStub server([](const StubRequest &) { return StubResponse{200, okReply()}; });
        const QUrl url(server.base());
        // Each call is awaited before the next starts, so the stub's requests 0, 1 and 2 line up
        // with the three ways of building the client.
        QVERIFY(QCoro::waitFor(InfuraEthereumAPI::withProjectSecret(url, u"s3cret"_s).request(u"m"_s, {})));
        QVERIFY(QCoro::waitFor(InfuraEthereumAPI::withJwt(url, u"tok"_s).request(u"m"_s, {})));
        QVERIFY(QCoro::waitFor(InfuraEthereumAPI(url).request(u"m"_s, {})));
        // Basic credentials are "user:password" in base64. The user is empty here, which is why
        // the encoded text starts with the colon.
        QCOMPARE(server.requests().at(0).headers.value("authorization"), "Basic " + ":s3cret"_ba.toBase64());
        QCOMPARE(server.requests().at(1).headers.value("authorization"), "Bearer tok"_ba);
        QVERIFY(!server.requests().at(2).headers.contains("authorization"));
    }

    void oversizedBodyIsRefused()
    {
        HttpStub server([](const StubRequest &) {
            // The text wrapped around the filler adds 29 bytes, so the body is that much over the
            // limit. It is well-formed JSON with a valid version and result, which leaves its size
            // as the sole reason for refusal.
            return StubResponse{200, "{\"jsonrpc\":\"2.0\",\"result\":\"" + QByteArray(maxJsonBodyBytes, 'a') + "\"}"};
        });
        const auto response = QCoro::waitFor(EthereumAPI(QUrl(server.base())).request(u"m"_s, QJsonArray()));
        QVERIFY(!response);
        QCOMPARE(response.error().kind, Kind::TooLarge);
    }

    void unreachableEndpointFails()
    {
        // The inner scope ends the stub's life before the call, so its port was free a moment ago
        // and nobody listens on it now. With no HTTP reply there is no status either, and the
        // failure is Transport rather than NetworkError.
        quint16 port = 0;
        {
            HttpStub closed([](const StubRequest &) { return StubResponse{}; });
            port = closed.port();
        }
        const auto response = QCoro::waitFor(
            EthereumAPI(QUrl(u"http://127.0.0.1:%1/"_s.arg(port))).request(u"m"_s, QJsonArray()));
        QVERIFY(!response);
        QCOMPARE(response.error().kind, Kind::Transport);
    }

    void gatewayPaths_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("path"); // empty: no request
        const QString cid = u"QmRAQB6YaCyidP37UdDnjFY5vQuiBrcqdyoW1CuDgwxkD4"_s;
        const QByteArray cidPath = "/ipfs/" + cid.toLatin1();
        QTest::newRow("plain") << u"ipfs://"_s + cid + u"/a.png"_s << cidPath + "/a.png";
        QTest::newRow("doubled") << u"ipfs://ipfs/"_s + cid + u"/a.png"_s << cidPath + "/a.png";
        // Scheme and doubled segment match in any case, but the CID must keep its own, because
        // base58 digits are case-sensitive.
        QTest::newRow("doubled-upper") << u"IPFS://IPFS/"_s + cid << cidPath;
        QTest::newRow("ipns-key") << u"ipns://k51qzi5uqu5dkgmf0skdnn7xhvmps0k88wokqogeh540pfd0k6yn3ua4pj8d63/x"_s
                                  << "/ipns/k51qzi5uqu5dkgmf0skdnn7xhvmps0k88wokqogeh540pfd0k6yn3ua4pj8d63/x"_ba;
        QTest::newRow("ipns-dns") << u"ipns://example.org/avatar.png"_s << "/ipns/example.org/avatar.png"_ba;
        // Passed on as a path, the dots would climb out of /ipfs/ to other paths of the gateway.
        // Such links are refused outright, not normalised; the row with %2e%2e covers dots that
        // appear once the path is decoded.
        QTest::newRow("dot-dot") << u"ipfs://../api/v0/shutdown"_s << QByteArray();
        QTest::newRow("dot-dot-in-path") << u"ipfs://"_s + cid + u"/../../api/v0/id"_s << QByteArray();
        QTest::newRow("encoded-dot-dot") << u"ipfs://"_s + cid + u"/%2e%2e/api"_s << QByteArray();
        QTest::newRow("not-a-cid") << u"ipfs://api/v0/id"_s << QByteArray();
        QTest::newRow("https") << u"https://example.org/a.png"_s << QByteArray();
    }

    void gatewayPaths()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, path);
        HttpStub gateway([](const StubRequest &) { return StubResponse{200, "bytes", "image/png"}; });
        const auto bytes = QCoro::waitFor(IPFSGatewayClient(gateway.base()).fetch(url));
        // The outer layer tells whether the fetch failed, the inner one whether there are bytes.
        // An unusable link is a success holding nothing, and no request goes out for it.
        QVERIFY(bytes);
        if (path.isEmpty()) {
            QVERIFY(!*bytes);
            QCOMPARE(gateway.requests().size(), 0);
            return;
        }
        QCOMPARE(bytes->value_or(QByteArray()), "bytes"_ba);
        // value(0) yields a default request if the stub saw none, so a missing request shows up as
        // a failed comparison instead of an out-of-range access.
        QCOMPARE(gateway.requests().value(0).path, path);
    }

    // A 404 from the gateway means no content, not an error, and its body text is not handed out
    // as if it were the file.
    void gatewayNotFoundIsNothing()
    {
        HttpStub gateway([](const StubRequest &) { return StubResponse{404, "no link named"}; });
        const auto bytes = QCoro::waitFor(
            IPFSGatewayClient(gateway.base()).fetch(u"ipfs://QmRAQB6YaCyidP37UdDnjFY5vQuiBrcqdyoW1CuDgwxkD4"_s));
        QVERIFY(bytes && !*bytes);
    }
};

QTEST_GUILESS_MAIN(TestJsonRpc)
#include "tst_jsonrpc.moc"
