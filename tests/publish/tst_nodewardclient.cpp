/*
 * Calls updateNodewardRecord against a local HTTP server and checks the outcome, the exact
 * requests sent and the log lines. The update has two steps: a lookup turns the domain into a uid,
 * then a second request publishes the CID under that uid. Each data row scripts both answers, and
 * its list of targets shows whether the second step was reached. A last test covers a service that
 * cannot be reached.
 */
#include "debuglinecapture.h"
#include "loopbackserver.h"

#include <publish/nodewardclient.h>

#include <QCoroTask>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using Vorlet::Publish::NodewardOutcome;

// Needed for the outcome to serve as a data column.
Q_DECLARE_METATYPE(NodewardOutcome)

class TestNodewardClient final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void update_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("lookupStatus");
        QTest::addColumn<QByteArray>("lookupBody");
        QTest::addColumn<QByteArray>("publishBody");
        QTest::addColumn<NodewardOutcome>("outcome");
        // The complete list of requests in order, so an extra or missing request fails the row.
        QTest::addColumn<QByteArrayList>("targets");
        // Start of a log line that must appear; an empty value skips this check.
        QTest::addColumn<QString>("line");

        // Two records match, and the publish target below contains U1: the first one is used.
        const QByteArray found = R"({"status":"ok","data":[{"uid":"U1"},{"uid":"U2"}]})"_ba;
        const QByteArray lookup = "/api/eth-names-ipns/?name=vitalik.eth"_ba;
        const QByteArray publish = "/api/eth-names-ipns/U1/publish/bafyCID/"_ba;
        QTest::newRow("found-and-published")
            << u"vitalik.eth"_s << 200 << found << R"({"status":"ok"})"_ba << NodewardOutcome::Published
            << QByteArrayList{lookup, publish} << u"Nodeward: vorlet published successfully"_s;
        // The body decides, not the HTTP status: a 500 with a usable answer goes on to publish.
        QTest::newRow("lookup-status-500-still-publishes")
            << u"vitalik.eth"_s << 500 << found << R"({"status":"ok"})"_ba << NodewardOutcome::Published
            << QByteArrayList{lookup, publish} << u"Nodeward: uid for vitalik.eth found: U1"_s;
        QTest::newRow("empty-data-not-found")
            << u"vitalik.eth"_s << 200 << R"({"status":"ok","data":[]})"_ba << QByteArray()
            << NodewardOutcome::RecordNotFound << QByteArrayList{lookup}
            << u"Nodeward: uid for vitalik.eth not found"_s;
        // The uid is a number here. It is not converted to text but handled as if no record had
        // been found.
        QTest::newRow("uid-not-text-not-found")
            << u"vitalik.eth"_s << 200 << R"({"status":"ok","data":[{"uid":7}]})"_ba << QByteArray()
            << NodewardOutcome::RecordNotFound << QByteArrayList{lookup}
            << u"Nodeward: uid for vitalik.eth not found"_s;
        // A uid is present, but the status is not "ok", so it must not be used and no publish
        // request may follow.
        QTest::newRow("lookup-refused-silently")
            << u"vitalik.eth"_s << 200 << R"({"status":"error","data":[{"uid":"U1"}]})"_ba
            << QByteArray() << NodewardOutcome::LookupRefused << QByteArrayList{lookup} << QString();
        QTest::newRow("lookup-html-page")
            << u"vitalik.eth"_s << 502 << "<html>Bad gateway</html>"_ba << QByteArray()
            << NodewardOutcome::LookupNotJson << QByteArrayList{lookup}
            << u"Nodeward: error occurred when updating vorlet "_s;
        QTest::newRow("publish-refused")
            << u"vitalik.eth"_s << 200 << found << R"({"status":"denied"})"_ba
            << NodewardOutcome::PublishRefused << QByteArrayList{lookup, publish} << u"Nodeward: {"_s;
        QTest::newRow("publish-not-json")
            << u"vitalik.eth"_s << 200 << found << "oops"_ba << NodewardOutcome::PublishNotJson
            << QByteArrayList{lookup, publish} << u"Nodeward: error occurred when publishing vorlet "_s;
        // An empty domain is not caught early; the lookup is still sent with an empty name. The
        // two spaces in the expected line surround that empty name.
        QTest::newRow("empty-domain-still-looked-up")
            << QString() << 200 << R"({"status":"ok","data":[]})"_ba << QByteArray()
            << NodewardOutcome::RecordNotFound << QByteArrayList{"/api/eth-names-ipns/?name="_ba}
            << u"Nodeward: uid for  not found"_s;
        // Reserved characters have to be encoded: & becomes %26, = becomes %3D and # becomes %23.
        // Left as they are, admin=1 would become a parameter of its own and the rest after # would
        // be cut off as a fragment.
        QTest::newRow("domain-cannot-add-to-query")
            << u"a&admin=1#x.eth"_s << 200 << R"({"status":"ok","data":[]})"_ba << QByteArray()
            << NodewardOutcome::RecordNotFound
            << QByteArrayList{"/api/eth-names-ipns/?name=a%26admin%3D1%23x.eth"_ba} << QString();
    }

    void update()
    {
        QFETCH(QString, domain);
        QFETCH(int, lookupStatus);
        QFETCH(QByteArray, lookupBody);
        QFETCH(QByteArray, publishBody);
        QFETCH(NodewardOutcome, outcome);
        QFETCH(QByteArrayList, targets);
        QFETCH(QString, line);

        LoopbackServer server;
        // Registered without the query, although the lookup carries ?name=...; the full target is
        // compared further down.
        server.reply("GET"_ba, "/api/eth-names-ipns/"_ba, {lookupStatus, lookupBody});
        // Set up for rows that should stop after the lookup too; there the comparison of targets
        // proves that it was not requested.
        server.reply("GET"_ba, "/api/eth-names-ipns/U1/publish/bafyCID/"_ba, {200, publishBody});
        DebugLineCapture lines;

        QCOMPARE(QCoro::waitFor(Vorlet::Publish::updateNodewardRecord(u"bafyCID"_s, domain,
                                                                      u"key-1"_s, server.url())),
                 outcome);

        const QList<RecordedRequest> requests = server.requests();
        QByteArrayList sent;
        // Both steps are plain GET requests without a body, publishing included, and each must
        // carry the key.
        for (const RecordedRequest &request : requests) {
            sent.append(request.target);
            QCOMPARE(request.method, "GET"_ba);
            QVERIFY(carriesBearerJson(request, "key-1"_ba));
            QVERIFY(request.body.isEmpty());
        }
        QCOMPARE(sent, targets);
        if (!line.isEmpty())
            QVERIFY2(lines.hasPrefix(line), qPrintable(lines.lines().join(u'\n')));
        // The row's empty line only skips the prefix check, so silence is demanded separately
        // here.
        if (outcome == NodewardOutcome::LookupRefused)
            QCOMPARE(lines.lines(), QStringList());
        // A refused publish must not also report success.
        if (outcome == NodewardOutcome::PublishRefused)
            QVERIFY(!lines.has(u"Nodeward: vorlet published successfully"_s));
    }

    void unreachableServiceEndsQuietly()
    {
        DebugLineCapture lines;
        QUrl closed;
        {
            // The server is destroyed at the end of this block. Its address stays well-formed, but
            // nothing listens there any more, so the lookup fails to connect.
            LoopbackServer gone;
            closed = gone.url();
        }
        QCOMPARE(QCoro::waitFor(Vorlet::Publish::updateNodewardRecord(u"bafyCID"_s, u"a.eth"_s,
                                                                      u"key-1"_s, closed)),
                 NodewardOutcome::LookupFailed);
        // Exactly one line, and not a warning, since init turns warnings into failures.
        QCOMPARE(lines.lines(), QStringList{u"Nodeward: request to find UID failed"_s});
    }
};

QTEST_GUILESS_MAIN(TestNodewardClient)
#include "tst_nodewardclient.moc"
