#include "debuglinecapture.h"
#include "loopbackserver.h"

#include <publish/trafficmetrics.h>

#include <QCoroTask>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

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

    void defaultServer()
    {
        QCOMPARE(Vorlet::Publish::trafficMetricsUrl(u"a.com"_s, {}),
                 QUrl(u"https://plausible.io/api/v1/stats/aggregate?site_id=a.com&period=day&metrics=visitors,pageviews"_s));
        QCOMPARE(Vorlet::Publish::trafficMetricsUrl(u"a.com"_s, u"stats.example.org"_s).host(), u"stats.example.org"_s);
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
    }

    void fetch()
    {
        QFETCH(QByteArray, body);
        QFETCH(OptionalMetrics, metrics);
        LoopbackServer server;
        server.reply("GET"_ba, "/api/v1/stats/aggregate"_ba, {200, body});
        QCOMPARE(QCoro::waitFor(Vorlet::Publish::fetchTrafficMetrics(u"Notes"_s, u"notes.example.com"_s,
                                                                     u"pk"_s, server.url().toString())),
                 metrics);
        const QList<RecordedRequest> requests = server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].target,
                 "/api/v1/stats/aggregate?site_id=notes.example.com&period=day&metrics=visitors,pageviews"_ba);
        QVERIFY(carriesBearerJson(requests[0], "pk"_ba));
    }

    void unreachableServiceIsPrinted()
    {
        QUrl closed;
        {
            LoopbackServer gone;
            closed = gone.url();
        }
        DebugLineCapture lines;
        QCOMPARE(QCoro::waitFor(Vorlet::Publish::fetchTrafficMetrics(u"Notes"_s, u"a.com"_s, u"pk"_s,
                                                                     closed.toString())),
                 OptionalMetrics());
        QVERIFY(lines.hasPrefix(u"Plausible: error occurred when fetching analytics for Notes "_s));
    }
};

QTEST_GUILESS_MAIN(TestTrafficMetrics)
#include "tst_trafficmetrics.moc"
