/*
 * Exercises the Stashery client against a loopback server: asking for a pin, reading a pin's
 * status, and turning the status record into JSON and back. The client reports trouble through its
 * return value and a log line, so most tests start a line capture before the call and check both.
 * Each row gets a server of its own, which lets the tests count exactly one request; refused
 * endpoints need no server.
 */
#include "debuglinecapture.h"
#include "loopbackserver.h"

#include <publish/stasheryclient.h>

#include <QCoroTask>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using Vorlet::Publish::StasheryOutcome;
using Vorlet::Publish::StasheryPinStatus;

using OptionalStatus = std::optional<StasheryPinStatus>;
Q_DECLARE_METATYPE(StasheryOutcome)
Q_DECLARE_METATYPE(OptionalStatus)

static StasheryPinStatus withState(const QString &state)
{
    // The other fields keep their defaults, so this equals a record decoded from a reply that
    // names only the status.
    StasheryPinStatus status;
    status.status = state;
    return status;
}

class TestStasheryClient final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void pinRequest_data()
    {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<StasheryOutcome>("outcome");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("accepted-202") << 202 << StasheryOutcome::Accepted << QStringList{};
        // Only 202 means that the pin was taken on. Another success code such as 200 is reported
        // just like a server error, with the code in the log line.
        QTest::newRow("ok-200-is-unexpected")
            << 200 << StasheryOutcome::UnexpectedStatus
            << QStringList{u"Call Stashery API: Unexpected HTTP Status Code 200"_s};
        QTest::newRow("server-error")
            << 500 << StasheryOutcome::UnexpectedStatus
            << QStringList{u"Call Stashery API: Unexpected HTTP Status Code 500"_s};
    }

    void pinRequest()
    {
        QFETCH(int, httpStatus);
        QFETCH(StasheryOutcome, outcome);
        QFETCH(QStringList, lines);
        LoopbackServer server;
        server.reply("GET"_ba, "/pins/site-1"_ba, {httpStatus, "{}"_ba});
        DebugLineCapture capture;
        QCOMPARE(QCoro::waitFor(Vorlet::Publish::requestStasheryPin(server.url(u"/pins/site-1"_s).toString())),
                 outcome);
        QCOMPARE(capture.lines(), lines);
        const QList<RecordedRequest> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].method + ' ' + requests[0].target, "GET /pins/site-1"_ba);
        // The endpoint's address is all that is sent: a plain GET without credentials, content
        // type or body.
        QVERIFY(!requests[0].headers.contains("authorization"_ba));
        QVERIFY(!requests[0].headers.contains("content-type"_ba));
        QVERIFY(requests[0].body.isEmpty());
    }

    // Only https endpoints are called, and http ones on this machine; a typed "file:" or an
    // internal host is never reached.
    void endpointsRefused_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("file-scheme") << u"file:///etc/passwd"_s;
        QTest::newRow("http-to-another-host") << u"http://192.168.1.1/pin"_s;
        QTest::newRow("not-a-url") << u"::"_s;
        QTest::newRow("empty") << QString();
    }

    void endpointsRefused()
    {
        QFETCH(QString, endpoint);
        DebugLineCapture capture;
        // The two calls refuse in their own ways, BadUrl here and an empty status below, and each
        // logs its own line. The captured lines follow the order of the calls.
        QCOMPARE(QCoro::waitFor(Vorlet::Publish::requestStasheryPin(endpoint)), StasheryOutcome::BadUrl);
        QCOMPARE(QCoro::waitFor(Vorlet::Publish::fetchStasheryPinStatus(endpoint)), OptionalStatus());
        QCOMPARE(capture.lines(),
                 (QStringList{u"Call Stashery API: Incorrect URL"_s,
                              u"Check Stashery Pin Status: Incorrect API URL for checking status"_s}));
    }

    void status_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<OptionalStatus>("expected");

        // Filled by position, so the values depend on the order of the struct's fields. The three
        // times all differ, which makes a mix-up between created, last_checked and last_pinned
        // show.
        StasheryPinStatus full{u"pinned"_s, u"k51ipns"_s, u"bafyC"_s, 1234, 1700000000, 1700000100, 1700000050};
        QTest::newRow("full-record")
            << QString() << "/pins/site-1/status"_ba << 200
            << R"({"status":"pinned","last_known_ipns":"k51ipns","last_known_cid":"bafyC","size":1234,"created":1700000000,"last_checked":1700000100,"last_pinned":1700000050})"_ba
            << OptionalStatus(full);
        // The body decides, not the HTTP code: a 404 with a readable record still gives a status.
        QTest::newRow("only-status-http-404")
            << QString() << "/pins/site-1/status"_ba << 404 << R"({"status":"unknown"})"_ba
            << OptionalStatus(withState(u"unknown"_s));
        // "/status" is appended to the endpoint as it stands, so one ending in "/" is asked for
        // with a double slash and not tidied up.
        QTest::newRow("trailing-slash-gives-two")
            << u"/"_s << "/pins/site-1//status"_ba << 200 << R"({"status":"queued"})"_ba
            << OptionalStatus(withState(u"queued"_s));
        // The status is the one field a record cannot do without; the rows above decode without a
        // size.
        QTest::newRow("no-status-fails") << QString() << "/pins/site-1/status"_ba << 200
                                         << R"({"size":3})"_ba << OptionalStatus();
        // Text is not converted to a number, and a field of the wrong type fails the whole record
        // instead of being dropped.
        QTest::newRow("size-as-text-fails") << QString() << "/pins/site-1/status"_ba << 200
                                            << R"({"status":"pinned","size":"3"})"_ba << OptionalStatus();
    }

    void status()
    {
        QFETCH(QString, suffix);
        QFETCH(QByteArray, path);
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(OptionalStatus, expected);
        LoopbackServer server;
        server.reply("GET"_ba, path, {httpStatus, body});
        DebugLineCapture capture;
        const QString endpoint = server.url(u"/pins/site-1"_s).toString() + suffix;
        QCOMPARE(QCoro::waitFor(Vorlet::Publish::fetchStasheryPinStatus(endpoint)), expected);
        const QList<RecordedRequest> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].target, path);
        QVERIFY(capture.has(u"Check Stashery Pin Status: "_s + endpoint + u"/status"_s));
        // An empty result has to come with the decoding line, so the log tells an unreadable reply
        // from a refused address.
        if (!expected)
            QVERIFY(capture.has(u"Check Stashery Pin Status: Failed to decode JSON"_s));
    }

    void recordRoundTrips()
    {
        StasheryPinStatus status = withState(u"pinned"_s);
        status.last_known_cid = u"bafyC"_s;
        status.size = 7;
        const QJsonObject json = Vorlet::Publish::toJson(status);
        // Fields without a value are left out, not written as null. QJsonObject returns its keys
        // sorted, so the expected list is in alphabetical order.
        QCOMPARE(json.keys(), (QStringList{u"last_known_cid"_s, u"size"_s, u"status"_s}));
        QCOMPARE(Vorlet::Publish::stasheryPinStatusFromJson(QJsonDocument(json).toJson()).value(), status);
    }
};

QTEST_GUILESS_MAIN(TestStasheryClient)
#include "tst_stasheryclient.moc"
