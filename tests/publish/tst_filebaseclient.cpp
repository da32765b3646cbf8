/*
 * Runs the Filebase client against a loopback server with canned replies and checks three things:
 * the value returned, the exact requests sent and the debug lines printed. Pinning is a lookup by
 * name followed by a POST, which goes to the collection for a new pin or to the found pin's own
 * path to replace it. The tables vary the replies to show which of them lead to a POST and which
 * give an empty result. Each test row starts its own server, so recorded requests never mix.
 */
#include "debuglinecapture.h"
#include "loopbackserver.h"

#include <publish/filebaseclient.h>

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using Vorlet::Publish::FilebasePinStatus;

using OptionalText = std::optional<QString>;
// Lets these types be used as test table columns.
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(FilebasePinStatus)

static const QByteArray listTarget =
    "/v1/ipfs/pins?name=My%20Site&match=exact&status=queued,pinning,pinned,failed&limit=1000"_ba;

class TestFilebaseClient final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void pin_data()
    {
        // postPath is both the path the server answers and the one the client must choose. The
        // expected and absent lines are prefixes, not whole lines.
        QTest::addColumn<QByteArray>("listBody");
        QTest::addColumn<QByteArray>("postPath");
        QTest::addColumn<int>("postStatus");
        QTest::addColumn<QByteArray>("postBody");
        QTest::addColumn<OptionalText>("result");
        QTest::addColumn<QStringList>("expectedLines");
        QTest::addColumn<QStringList>("absentLines");

        const QString found = u"Filebase: request ID for My Site found: "_s;
        const QString notFound = u"Filebase: request ID for My Site not found"_s;
        const QByteArray created = R"({"requestid":"NEW","status":"queued"})"_ba;
        // The reply holds a pin named "Other" although the query asked for "My Site", so the
        // client must compare names itself and create a new pin.
        QTest::newRow("no-match-creates")
            << R"({"count":1,"results":[{"requestid":"R9","pin":{"name":"Other","cid":"x"}}]})"_ba
            << "/v1/ipfs/pins"_ba << 202 << created << OptionalText(u"NEW"_s)
            << QStringList{notFound, u"Filebase: the latest request ID for My Site is NEW"_s}
            << QStringList{};
        // Of two pins with the same name the first, R1, is replaced. The result is R3, the ID from
        // the POST's reply, not the one looked up.
        QTest::newRow("first-of-two-same-name-replaced")
            << R"({"results":[{"requestid":"R1","pin":{"name":"My Site"}},{"requestid":"R2","pin":{"name":"My Site"}}]})"_ba
            << "/v1/ipfs/pins/R1"_ba << 202 << R"({"requestid":"R3"})"_ba << OptionalText(u"R3"_s)
            << QStringList{found + u"R1"_s} << QStringList{notFound};
        // "my site" differs in case only and does not count as a match. The row also shows that a
        // POST status of 200 is accepted like 202.
        QTest::newRow("name-compared-exactly")
            << R"({"results":[{"requestid":"R1","pin":{"name":"my site"}}]})"_ba
            << "/v1/ipfs/pins"_ba << 200 << created << OptionalText(u"NEW"_s)
            << QStringList{notFound} << QStringList{};
        // The body holds a usable request ID, yet the status alone makes the result empty.
        QTest::newRow("post-status-400-gives-nothing")
            << R"({"results":[]})"_ba << "/v1/ipfs/pins"_ba << 400 << created << OptionalText()
            << QStringList{u"Filebase: http response is non-200 400"_s} << QStringList{};
        QTest::newRow("post-reply-not-json")
            << R"({"results":[]})"_ba << "/v1/ipfs/pins"_ba << 202 << "ok"_ba << OptionalText()
            << QStringList{u"Filebase: failed to parse JSON response"_s} << QStringList{};
        // Valid JSON without a request ID gives nothing.
        QTest::newRow("post-reply-without-request-id")
            << R"({"results":[]})"_ba << "/v1/ipfs/pins"_ba << 202 << R"({"status":"queued"})"_ba
            << OptionalText() << QStringList{u"Filebase: got response: "_s} << QStringList{};
    }

    void pin()
    {
        QFETCH(QByteArray, listBody);
        QFETCH(QByteArray, postPath);
        QFETCH(int, postStatus);
        QFETCH(QByteArray, postBody);
        QFETCH(OptionalText, result);
        QFETCH(QStringList, expectedLines);
        QFETCH(QStringList, absentLines);

        LoopbackServer server;
        server.reply("GET"_ba, "/v1/ipfs/pins"_ba, {200, listBody});
        // Only the expected path has a reply. A POST sent elsewhere gets the server's 404, and the
        // result no longer matches.
        server.reply("POST"_ba, postPath, {postStatus, postBody});
        DebugLineCapture lines;

        QCOMPARE(QCoro::waitFor(Vorlet::Publish::pinToFilebase(u"bafyNEW"_s, u"My Site"_s,
                                                               u"tok"_s, server.url())),
                 result);

        const QList<RecordedRequest> requests = server.requests();
        // Exactly one lookup and one POST, in that order.
        QCOMPARE(requests.size(), 2);
        // The target is compared as sent, which also fixes the encoding: the space in the name is
        // %20 and the commas stay plain.
        QCOMPARE(requests[0].method + ' ' + requests[0].target, "GET "_ba + listTarget);
        QVERIFY(requests[0].body.isEmpty());
        QCOMPARE(requests[1].method + ' ' + requests[1].target, "POST "_ba + postPath);
        QCOMPARE(QJsonDocument::fromJson(requests[1].body).object(),
                 (QJsonObject{{u"name"_s, u"My Site"_s}, {u"cid"_s, u"bafyNEW"_s}}));
        for (const RecordedRequest &request : requests) {
            QVERIFY(carriesBearerJson(request, "tok"_ba));
        }
        for (const QString &line : expectedLines)
            QVERIFY2(lines.hasPrefix(line), qPrintable(line + u"\n--\n"_s + lines.lines().join(u'\n')));
        for (const QString &line : absentLines)
            QVERIFY2(!lines.hasPrefix(line), qPrintable(line));
    }

    // A lookup reply that says nothing readable about the pins makes no new pin: the service
    // may well hold one of that name, and each publish would add another beside it.
    void unreadableLookupMakesNoPin_data()
    {
        QTest::addColumn<int>("listStatus");
        QTest::addColumn<QByteArray>("listBody");
        QTest::addColumn<QString>("expectedLine");
        const QString error = u"Filebase: error occurred when finding request ID for My Site "_s;
        QTest::newRow("not-json") << 200 << "<html/>"_ba << error;
        QTest::newRow("no-results") << 200 << R"({"error":{"reason":"BAD"}})"_ba << error;
        QTest::newRow("results-not-a-list") << 200 << R"({"results":{}})"_ba << error;
        // The body alone would read as "no such pin" and lead to a new one, so the error status
        // has to be looked at first.
        QTest::newRow("error-status") << 401 << R"({"count":0,"results":[]})"_ba << error;
        // The name matches but the ID is a number, not a string. The pin exists and cannot be
        // addressed, so neither a replacement nor a new pin is made.
        QTest::newRow("match-without-request-id")
            << 200 << R"({"results":[{"requestid":5,"pin":{"name":"My Site"}}]})"_ba
            << u"Filebase: request ID for My Site found: N/A"_s;
    }

    void unreadableLookupMakesNoPin()
    {
        QFETCH(int, listStatus);
        QFETCH(QByteArray, listBody);
        QFETCH(QString, expectedLine);
        LoopbackServer server;
        server.reply("GET"_ba, "/v1/ipfs/pins"_ba, {listStatus, listBody});
        // A POST would succeed here, so a client that wrongly sends one is caught by the result
        // "NEW" and by a second request.
        server.reply("POST"_ba, "/v1/ipfs/pins"_ba, {202, R"({"requestid":"NEW"})"_ba});
        DebugLineCapture lines;
        QCOMPARE(QCoro::waitFor(Vorlet::Publish::pinToFilebase(u"bafyNEW"_s, u"My Site"_s, u"tok"_s,
                                                               server.url())),
                 OptionalText());
        const QList<RecordedRequest> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method + ' ' + requests[0].target, "GET "_ba + listTarget);
        QVERIFY2(lines.hasPrefix(expectedLine), qPrintable(lines.lines().join(u'\n')));
        // "Not found" would claim something that the reply did not say.
        QVERIFY(!lines.hasPrefix(u"Filebase: request ID for My Site not found"_s));
    }

    void unreachableServiceGivesNothing()
    {
        QUrl closed;
        {
            // The server lives just long enough to be given a port. Once it is destroyed nothing
            // listens there and the connection is refused.
            LoopbackServer gone;
            closed = gone.url();
        }
        DebugLineCapture lines;
        QCOMPARE(QCoro::waitFor(Vorlet::Publish::pinToFilebase(u"c"_s, u"n"_s, u"t"_s, closed)),
                 OptionalText());
        // The whole list is compared: the failed lookup prints one line, and no line from a POST
        // follows.
        QCOMPARE(lines.lines(), QStringList{u"Filebase: request to find existing request ID failed"_s});
    }

    void checkStatus_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<FilebasePinStatus>("expected");

        // The expected fields are, in order, the CID, the request ID, the pin's status and a
        // message for the user.
        QTest::newRow("pinned")
            << 200 << R"({"requestid":"R1","status":"pinned","pin":{"cid":"bafyX","name":"My Site"}})"_ba
            << FilebasePinStatus{u"bafyX"_s, u"R1"_s, u"pinned"_s, std::nullopt};
        // This body has no request ID, yet R1 is expected: it comes from the ID that was asked
        // for. The 404 does not matter as long as the body holds a status and a CID.
        QTest::newRow("status-read-whatever-the-http-status")
            << 404 << R"({"status":"queued","pin":{"cid":"bafyX"}})"_ba
            << FilebasePinStatus{u"bafyX"_s, u"R1"_s, u"queued"_s, std::nullopt};
        // Only this error reason sets the message; the next row has another reason and leaves all
        // four fields empty.
        QTest::newRow("invalid-token")
            << 401 << R"({"error":{"reason":"ERR_INVALID_TOKEN","details":"x"}})"_ba
            << FilebasePinStatus{std::nullopt, std::nullopt, std::nullopt, u"Please check API token"_s};
        QTest::newRow("other-error-reason") << 404 << R"({"error":{"reason":"NOT_FOUND"}})"_ba
                                            << FilebasePinStatus{};
        // A status counts only together with a CID; without one the whole result is empty, even
        // for "pinned".
        QTest::newRow("status-without-cid") << 200 << R"({"status":"pinned","pin":{}})"_ba
                                            << FilebasePinStatus{};
        QTest::newRow("not-json") << 500 << "<html/>"_ba << FilebasePinStatus{};
    }

    void checkStatus()
    {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(FilebasePinStatus, expected);

        LoopbackServer server;
        server.reply("GET"_ba, "/v1/ipfs/pins/R1"_ba, {httpStatus, body});
        DebugLineCapture lines;
        QCOMPARE(QCoro::waitFor(Vorlet::Publish::checkFilebasePinStatus(u"R1"_s, u"My Site"_s,
                                                                        u"tok"_s, server.url())),
                 expected);
        const QList<RecordedRequest> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        // The request ID is part of the path, and no query is sent.
        QCOMPARE(requests[0].method + ' ' + requests[0].target, "GET /v1/ipfs/pins/R1"_ba);
        QVERIFY(carriesBearerJson(requests[0], "tok"_ba));
    }
};

QTEST_GUILESS_MAIN(TestFilebaseClient)
#include "tst_filebaseclient.moc"
