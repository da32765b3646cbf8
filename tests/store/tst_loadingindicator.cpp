// The publishing indicator's hourglass on the store's shared timer: the symbol sequence, the
// tick's range, indicators stepping together, and the timer running only while watched; and
// the stored form of the task progress mark shown beside the store's task message.

#include <store/shell/indicatortimer.h>
#include <store/shell/loadingindicatorstate.h>
#include <store/taskprogressindicatortype.h>

#include <QJsonValue>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace Vorlet::Store;

// Drives the indicator both by hand-emitted ticks and by the timer's own beat, then checks the
// task mark's JSON form row by row.
class TestLoadingIndicator final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every test function and data row; QTest forgets the patterns after each, so a
    // warning logged in any of them fails that one.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void stepsThroughThreeSymbols()
    {
        IndicatorTimer timer;
        LoadingIndicatorState indicator(timer);
        QCOMPARE(indicator.icon(), u"hourglass.bottomhalf.filled"_s);
        const QStringList expected{u"hourglass.bottomhalf.filled"_s, u"hourglass"_s, u"hourglass.tophalf.filled"_s,
                                   u"hourglass.bottomhalf.filled"_s, u"hourglass"_s, u"hourglass.tophalf.filled"_s,
                                   u"hourglass.bottomhalf.filled"_s};
        // The list begins with the symbol already shown: the first tick leaves the icon as it was
        // and the second is the first to change it. Seven ticks make two full rounds and the start
        // of a third.
        for (const QString &symbol : expected) {
            Q_EMIT timer.tick();
            QCOMPARE(indicator.icon(), symbol);
            QVERIFY(indicator.tick() >= 0 && indicator.tick() <= 2);
        }
    }

    void indicatorsStepTogetherOnTheSharedTimer()
    {
        IndicatorTimer timer;
        QCOMPARE(timer.interval(), 1250);
        QVERIFY(!timer.isActive());
        auto first = std::make_unique<LoadingIndicatorState>(timer);
        QVERIFY(timer.isActive());
        auto second = std::make_unique<LoadingIndicatorState>(timer);
        QSignalSpy firstChanges(first.get(), &LoadingIndicatorState::iconChanged);
        QSignalSpy secondChanges(second.get(), &LoadingIndicatorState::iconChanged);
        // Two intervals take 2500 ms, so the limit of 3000 ms still holds when the first tick
        // leaves the icon unchanged.
        QVERIFY(firstChanges.wait(3'000));
        QCOMPARE(secondChanges.count(), firstChanges.count());
        QCOMPARE(second->tick(), first->tick());

        first.reset();
        QVERIFY(timer.isActive()); // still one watcher
        second.reset();
        QVERIFY(!timer.isActive());
        // A new indicator starts over.
        LoadingIndicatorState third(timer);
        // The step is kept by each indicator, not by the timer, so the ticks the earlier two saw
        // do not count here.
        QCOMPARE(third.tick(), 0);
        QCOMPARE(third.icon(), u"hourglass.bottomhalf.filled"_s);
    }

    void taskProgressMarkCoding_data()
    {
        QTest::addColumn<QJsonValue>("json");
        QTest::addColumn<int>("expected"); // -1: refused
        QTest::newRow("none") << QJsonValue(0) << 0;
        QTest::newRow("progress") << QJsonValue(1) << 1;
        QTest::newRow("done") << QJsonValue(2) << 2;
        QTest::newRow("unknown-number") << QJsonValue(3) << -1;
        QTest::newRow("negative") << QJsonValue(-1) << -1;
        // Nothing is rounded or converted: 1.5 does not become 1, and the text "1" is not read as
        // a number.
        QTest::newRow("fraction") << QJsonValue(1.5) << -1;
        QTest::newRow("text") << QJsonValue(u"1"_s) << -1;
        QTest::newRow("null") << QJsonValue() << -1;
    }

    void taskProgressMarkCoding()
    {
        QFETCH(QJsonValue, json);
        QFETCH(int, expected);
        const Vorlet::Result<TaskProgressIndicatorType> decoded = taskProgressIndicatorTypeFromJson(json);
        // One column serves two checks: -1 makes the right side false, so decoding must fail, and
        // from 0 upward it is also the value wanted.
        QCOMPARE(decoded.has_value(), expected >= 0);
        if (decoded) {
            QCOMPARE(int(*decoded), expected);
            QCOMPARE(toJson(*decoded), json);
        }
    }
};

QTEST_GUILESS_MAIN(TestLoadingIndicator)
#include "tst_loadingindicator.moc"
