#include "debuglinecapture.h"
#include "loopbackserver.h"

#include <publish/myvorletservices.h>
#include <platform/threadnetwork.h>
#include <publish/trafficmetrics.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using Vorlet::Publish::Metrics;

using OptionalBool = std::optional<bool>;
using OptionalText = std::optional<QString>;
using OptionalMetrics = std::optional<Metrics>;
Q_DECLARE_METATYPE(OptionalBool)
Q_DECLARE_METATYPE(OptionalText)
Q_DECLARE_METATYPE(OptionalMetrics)

class TestTrafficMetrics final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // The thread's network manager goes while the application still runs, with its connections
    // to the servers the tests made: what its teardown posts is delivered, not left queued at
    // the process's exit.
    void cleanupTestCase()
    {
        delete &Vorlet::threadNetwork();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void fetchedOnlyWhileSwitchedOn_data()
    {
        QTest::addColumn<OptionalBool>("enabled");
        QTest::addColumn<OptionalText>("domain");
        QTest::addColumn<OptionalText>("key");
        QTest::addColumn<bool>("fetch");
        QTest::newRow("on-with-domain-and-key") << OptionalBool(true) << OptionalText(u"a.com"_s) << OptionalText(u"k"_s) << true;
        QTest::newRow("switched-off") << OptionalBool(false) << OptionalText(u"a.com"_s) << OptionalText(u"k"_s) << false;
        QTest::newRow("switch-absent") << OptionalBool() << OptionalText(u"a.com"_s) << OptionalText(u"k"_s) << false;
        QTest::newRow("empty-key") << OptionalBool(true) << OptionalText(u"a.com"_s) << OptionalText(QString()) << false;
        QTest::newRow("no-domain") << OptionalBool(true) << OptionalText() << OptionalText(u"k"_s) << false;
    }

    void fetchedOnlyWhileSwitchedOn()
    {
        QFETCH(OptionalBool, enabled);
        QFETCH(OptionalText, domain);
        QFETCH(OptionalText, key);
        QFETCH(bool, fetch);
        QCOMPARE(Vorlet::Publish::shouldFetchTrafficMetrics(enabled, domain, key), fetch);
    }

    void serverSetting()
    {
        QCOMPARE(Vorlet::Publish::trafficMetricsUrl(u"a.com"_s, u"plausible.io"_s),
                 QUrl(u"https://plausible.io/api/v1/stats/aggregate?site_id=a.com&period=day&metrics=visitors,pageviews"_s));
        // A server the user cleared is no host: no request.
        QVERIFY(Vorlet::Publish::trafficMetricsUrl(u"a.com"_s, QString()).isEmpty());
        QCOMPARE(Vorlet::Publish::trafficMetricsUrl(u"a.com"_s, u"stats.example.org"_s).host(), u"stats.example.org"_s);
        QCOMPARE(Vorlet::Publish::trafficMetricsUrl(u"a.com"_s, u"stats.example.org:8443"_s).port(), 8443);
        // The scheme is always https; a server text that is more than a host gives no request.
        for (const QString &server : {u"http://stats.example.org"_s, u"127.0.0.1/x"_s, u"user@evil.org"_s, u"a b"_s})
            QVERIFY2(Vorlet::Publish::trafficMetricsUrl(u"a.com"_s, server).isEmpty(), qPrintable(server));
        // A site id cannot add parameters of its own.
        const QUrl crafted = Vorlet::Publish::trafficMetricsUrl(u"a.com&period=month#x"_s, u"plausible.io"_s);
        const QUrlQuery query(crafted);
        QCOMPARE(query.queryItemValue(u"site_id"_s, QUrl::FullyDecoded), u"a.com&period=month#x"_s);
        QCOMPARE(query.allQueryItemValues(u"period"_s), QStringList{u"day"_s});
        QVERIFY(crafted.fragment().isEmpty());
    }

    void fetch_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<OptionalMetrics>("metrics");
        QTest::newRow("both-figures")
            << R"({"results":{"visitors":{"value":12},"pageviews":{"value":40}}})"_ba
            << OptionalMetrics(Metrics{12, 40});
        QTest::newRow("one-figure-missing") << R"({"results":{"visitors":{"value":12}}})"_ba << OptionalMetrics();
        QTest::newRow("error-reply") << R"({"error":"Invalid API key"})"_ba << OptionalMetrics();
        QTest::newRow("html-body") << "<html><body>Bad gateway</body></html>"_ba << OptionalMetrics();
    }

    void fetch()
    {
        QFETCH(QByteArray, body);
        QFETCH(OptionalMetrics, metrics);
        LoopbackServer server;
        server.reply("GET"_ba, "/api/v1/stats/aggregate"_ba, {200, body});
        Vorlet::Publish::setTrafficMetricsOriginForTesting(server.url());
        DebugLineCapture lines;
        QCOMPARE(QCoro::waitFor(Vorlet::Publish::fetchTrafficMetrics(u"Notes"_s, u"notes.example.com"_s,
                                                                     u"pk"_s, u"stats.example.org"_s)),
                 metrics);
        Vorlet::Publish::setTrafficMetricsOriginForTesting({});
        // Only a body that is not JSON is printed; a JSON error body is not.
        QCOMPARE(lines.hasPrefix(u"Plausible: error occurred when fetching analytics for Notes "_s), body.startsWith('<'));
        const QList<RecordedRequest> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].target,
                 "/api/v1/stats/aggregate?site_id=notes.example.com&period=day&metrics=visitors,pageviews"_ba);
        QVERIFY(carriesBearerJson(requests[0], "pk"_ba));
    }

    void siteFiguresFollowTheReplies()
    {
        using namespace Vorlet::Model;
        LoopbackServer server;
        Vorlet::Publish::setTrafficMetricsOriginForTesting(server.url());
        MyVorletModel site(newMyVorletRecord(QUuid::createUuid(), u"Notes"_s, {}, u"k51x"_s, QDateTime::currentDateTimeUtc(),
                                             QDateTime::currentDateTimeUtc(), std::nullopt, u"Plain"_s));
        site.update([](MyVorletRecord &record) {
            record.plausibleEnabled = true;
            record.plausibleDomain = u"notes.example.com"_s;
            record.plausibleAPIKey = u"pk"_s;
        });
        server.reply("GET"_ba, "/api/v1/stats/aggregate"_ba,
                     {200, R"({"results":{"visitors":{"value":12},"pageviews":{"value":30}}})"_ba});
        QCoro::waitFor(Vorlet::Publish::updateTrafficAnalytics(&site));
        QCOMPARE(site.metrics(), OptionalMetrics(Metrics{12, 30}));
        // An authorisation failure answers JSON without figures: the figures stay.
        server.reply("GET"_ba, "/api/v1/stats/aggregate"_ba, {401, R"({"error":"Invalid API key"})"_ba});
        QCoro::waitFor(Vorlet::Publish::updateTrafficAnalytics(&site));
        QCOMPARE(site.metrics(), OptionalMetrics(Metrics{12, 30}));
        Vorlet::Publish::setTrafficMetricsOriginForTesting({});
    }

    // The key goes out only to a server the site names, or to the service's own host when the
    // site has no server setting; a server the user cleared gets no request and no line.
    void clearedServerAsksNobody_data()
    {
        QTest::addColumn<OptionalText>("server");
        QTest::addColumn<int>("requests");
        QTest::newRow("no-setting-asks-default-host") << OptionalText() << 1;
        QTest::newRow("named-server") << OptionalText(u"stats.example.org"_s) << 1;
        QTest::newRow("cleared") << OptionalText(QString()) << 0;
        QTest::newRow("not-a-host") << OptionalText(u"https://stats.example.org/"_s) << 0;
    }
    void clearedServerAsksNobody()
    {
        using namespace Vorlet::Model;
        QFETCH(OptionalText, server);
        QFETCH(int, requests);
        LoopbackServer fake;
        fake.reply("GET"_ba, "/api/v1/stats/aggregate"_ba,
                   {200, R"({"results":{"visitors":{"value":3},"pageviews":{"value":5}}})"_ba});
        Vorlet::Publish::setTrafficMetricsOriginForTesting(fake.url());
        MyVorletModel site(newMyVorletRecord(QUuid::createUuid(), u"Notes"_s, {}, u"k51x"_s, QDateTime::currentDateTimeUtc(),
                                             QDateTime::currentDateTimeUtc(), std::nullopt, u"Plain"_s));
        site.update([&server](MyVorletRecord &record) {
            record.plausibleEnabled = true;
            record.plausibleDomain = u"notes.example.com"_s;
            record.plausibleAPIKey = u"pk"_s;
            record.plausibleAPIServer = server;
        });
        DebugLineCapture lines;
        QCoro::waitFor(Vorlet::Publish::updateTrafficAnalytics(&site));
        Vorlet::Publish::setTrafficMetricsOriginForTesting({});
        QCOMPARE(fake.requests().size(), requests);
        QCOMPARE(site.metrics().has_value(), requests > 0);
        if (server && server->isEmpty())
            QVERIFY(!lines.hasPrefix(u"Plausible: "_s));
    }

    void unreachableServiceIsPrinted()
    {
        QUrl closed;
        {
            LoopbackServer gone;
            closed = gone.url();
        }
        DebugLineCapture lines;
        Vorlet::Publish::setTrafficMetricsOriginForTesting(closed);
        QCOMPARE(QCoro::waitFor(Vorlet::Publish::fetchTrafficMetrics(u"Notes"_s, u"a.com"_s, u"pk"_s, u"stats.example.org"_s)),
                 OptionalMetrics());
        Vorlet::Publish::setTrafficMetricsOriginForTesting({});
        QVERIFY(lines.hasPrefix(u"Plausible: error occurred when fetching analytics for Notes "_s));
    }
};

QTEST_GUILESS_MAIN(TestTrafficMetrics)
#include "tst_trafficmetrics.moc"
