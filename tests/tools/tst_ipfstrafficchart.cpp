// The traffic chart's numbers: which samples become bars, how wide and high they are, and the
// texts beside them.
#include <tools/ipfstrafficchart.h>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Tools;
using Vorlet::Ipfs::IPFSBandwidth;
using Samples = QMap<qint64, IPFSBandwidth>;

static Samples samples(int count, double rateIn = 100, double rateOut = 50)
{
    Samples map;
    for (int i = 0; i < count; ++i)
        map.insert(1'700'000'000 + 5 * i, IPFSBandwidth{1000LL * i, 500LL * i, rateIn + i, rateOut + i});
    return map;
}

class TestIPFSTrafficChart final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void barWidth_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("expected");
        QTest::newRow("sixty-bars-fill-the-width") << 256.0 << 60 << 256.0 / 60 - 0.5;
        QTest::newRow("ten-bars-keep-the-sixty-width") << 256.0 << 10 << (256.0 - 29.5) / 60;
        QTest::newRow("one-bar") << 256.0 << 1 << (256.0 - 29.5) / 60;
        QTest::newRow("narrow-chart-never-below-one") << 20.0 << 60 << 1.0;
        QTest::newRow("no-width") << 0.0 << 5 << 1.0;
    }
    void barWidth()
    {
        QFETCH(double, width);
        QFETCH(int, count);
        QFETCH(double, expected);
        QCOMPARE(IPFSTrafficChart::barWidth(width, count), expected);
    }

    void barHeight_data()
    {
        QTest::addColumn<quint64>("rate");
        QTest::addColumn<quint64>("maxRate");
        QTest::addColumn<double>("expected");
        QTest::newRow("largest-fills-the-half") << quint64(400) << quint64(400) << 50.0;
        QTest::newRow("half-of-the-largest") << quint64(200) << quint64(400) << 25.0;
        QTest::newRow("tiny-rate-still-shows") << quint64(1) << quint64(1'000'000) << 1.0;
        QTest::newRow("all-zero") << quint64(0) << quint64(0) << 1.0;
    }
    void barHeight()
    {
        QFETCH(quint64, rate);
        QFETCH(quint64, maxRate);
        QFETCH(double, expected);
        QCOMPARE(IPFSTrafficChart::barHeight(rate, maxRate, 50), expected);
    }

    void itemsAreTheLatestSixty()
    {
        const QList<IPFSTrafficChartItem> items = IPFSTrafficChart::loadItems(samples(70));
        QCOMPARE(items.size(), 60);
        QCOMPARE(items.first().created, 1'700'000'000 + 5 * 10); // the ten oldest are left out
        QCOMPARE(items.last().created, 1'700'000'000 + 5 * 69);
        QVERIFY(items.first().id != items.last().id);
        QVERIFY(IPFSTrafficChart::loadItems({}).isEmpty());
        // Rates become whole bytes; a rate the node never reports counts as none.
        Samples odd;
        odd.insert(1, IPFSBandwidth{0, 0, 1234.9, -5});
        odd.insert(2, IPFSBandwidth{0, 0, std::numeric_limits<double>::quiet_NaN(), 0});
        const QList<IPFSTrafficChartItem> whole = IPFSTrafficChart::loadItems(odd);
        QCOMPARE(whole[0].rateIn, quint64(1234));
        QCOMPARE(whole[0].rateOut, quint64(0));
        QCOMPARE(whole[1].rateIn, quint64(0));
    }

    void bothHalvesShareOneScale()
    {
        Samples map;
        map.insert(1, IPFSBandwidth{0, 0, 100, 200});
        const QList<IPFSTrafficChartItem> items = IPFSTrafficChart::loadItems(map);
        const quint64 scale = IPFSTrafficChart::maxRate(items);
        QCOMPARE(scale, quint64(200));
        QCOMPARE(IPFSTrafficChart::barHeight(items[0].rateIn, scale, 60), 30.0);
    }

    void labels()
    {
        QCOMPARE(IPFSTrafficChart::rateLabel(IPFSTrafficChart::Direction::In, {}), u"In"_s);
        Samples map;
        map.insert(5, IPFSBandwidth{2'500'000, 1000, 1234.9, 0});
        map.insert(1, IPFSBandwidth{0, 0, 99999, 99999}); // older: not the latest
        QCOMPARE(IPFSTrafficChart::rateLabel(IPFSTrafficChart::Direction::In, map), u"In 1.2 kB/s"_s);
        QCOMPARE(IPFSTrafficChart::rateLabel(IPFSTrafficChart::Direction::Out, map), u"Out 0 bytes/s"_s);
        QCOMPARE(IPFSTrafficChart::totals(map), u"Total In: 2.5 MB Out: 1.0 kB"_s);
        QCOMPARE(IPFSTrafficChart::totals({}), QString());
    }

    void colours()
    {
        // Colours keep their alpha in 16 bits: compare to the nearest step.
        const auto alpha = [](IPFSTrafficChart::Direction direction, bool dark) {
            return qRound(IPFSTrafficChart::barColor(direction, dark).alphaF() * 100);
        };
        QCOMPARE(alpha(IPFSTrafficChart::Direction::In, true), 45);
        QCOMPARE(alpha(IPFSTrafficChart::Direction::Out, true), 50);
        QCOMPARE(alpha(IPFSTrafficChart::Direction::In, false), 25);
        QCOMPARE(alpha(IPFSTrafficChart::Direction::Out, false), 35);
    }
};

QTEST_GUILESS_MAIN(TestIPFSTrafficChart)
#include "tst_ipfstrafficchart.moc"
