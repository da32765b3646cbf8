/*
 * Checks the lookup of a token's image address over HTTP against a local stub. The contract
 * address and the 256-bit token id go into the request path, and the image_url member of the JSON
 * reply comes back. The result has two layers: a failure, or a success that may hold no address.
 */
#include "httpstub.h"

#include <Namewell/opensea.h>

#include <QCoroTask>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Namewell;

static const Address contract = *Address::fromString(u"0x06012c8cf97bead5deae237070f9587f8e7a266d"_s);

class TestOpenSea final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void requestPathAndKey_data()
    {
        QTest::addColumn<UInt256>("tokenId");
        QTest::addColumn<QString>("apiKey"); // empty: none
        QTest::addColumn<QByteArray>("lastSegment");
        // The two ends of the id range: zero must still give one digit, and the maximum must be
        // written out in full decimal rather than cut to a machine word.
        QTest::newRow("zero-no-key") << UInt256() << QString() << "0"_ba;
        QTest::newRow("max-with-key") << UInt256::max() << u"k-123"_s
                                      << UInt256::max().decimalString().toLatin1();
    }

    void requestPathAndKey()
    {
        QFETCH(UInt256, tokenId);
        QFETCH(QString, apiKey);
        QFETCH(QByteArray, lastSegment);
        HttpStub server([](const StubRequest &) { return StubResponse{200, R"({"image_url":"https:\/\/i.example\/c.png"})"}; });
        const OpenSea platform(server.base() + u"/api/v1"_s, apiKey.isEmpty() ? std::nullopt : std::optional(apiKey));
        const auto url = QCoro::waitFor(platform.getImageURL(contract, tokenId));
        QCOMPARE(url.value(), std::optional(u"https://i.example/c.png"_s));
        // value(0) returns a copy, and binding it to a const reference keeps that copy alive until
        // the function ends.
        const StubRequest &request = server.requests().value(0);
        QCOMPARE(request.method, "GET"_ba);
        // hex() comes without a prefix, so "0x" is added here; the trailing slash is part of the
        // expected path.
        QCOMPARE(request.path, "/api/v1/0x" + contract.hex().toLatin1() + "/" + lastSegment + "/");
        QCOMPARE(request.headers.contains("x-api-key"), !apiKey.isEmpty());
        if (!apiKey.isEmpty())
            QCOMPARE(request.headers.value("x-api-key"), apiKey.toUtf8());
    }

    void replies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("url"); // empty: nothing
        QTest::addColumn<bool>("fails");
        QTest::newRow("404") << 404 << "{}"_ba << QString() << false;
        // The body is not JSON, yet this is no failure: an error status gives nothing before the
        // body matters. The next row has the same sort of body under status 200, and there it does
        // fail.
        QTest::newRow("500") << 500 << "oops"_ba << QString() << false;
        QTest::newRow("not-json") << 200 << "<html>"_ba << QString() << true;
        QTest::newRow("null") << 200 << R"({"image_url":null})"_ba << QString() << false;
        QTest::newRow("number") << 200 << R"({"image_url":3})"_ba << QString() << false;
        QTest::newRow("missing") << 200 << R"({"name":"x"})"_ba << QString() << false;
        QTest::newRow("empty") << 200 << R"({"image_url":""})"_ba << QString() << false;
        // The raw string keeps the backslashes, so the parser has to turn the JSON escape for a
        // slash back into a plain one.
        QTest::newRow("https") << 200 << R"({"image_url":"https:\/\/i.example\/a.png"})"_ba << u"https://i.example/a.png"_s << false;
    }

    void replies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, url);
        QFETCH(bool, fails);
        HttpStub server([=](const StubRequest &) { return StubResponse{status, body}; });
        const auto result = QCoro::waitFor(OpenSea(server.base()).getImageURL(contract, UInt256(1)));
        QCOMPARE(!result, fails);
        // A failed result has no value to dereference. For the others an empty expected address
        // stands for nothing.
        if (result)
            QCOMPARE(result->value_or(QString()), url);
    }
};

QTEST_GUILESS_MAIN(TestOpenSea)
#include "tst_opensea.moc"
