// The publishing indicator's hourglass on the store's shared timer: the symbol sequence, the
// tick's range, indicators stepping together, and the timer running only while watched.

#include <store/indicatortimer.h>
#include <store/loadingindicatorstate.h>

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace Vorlet::Store;

class TestLoadingIndicator final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void stepsThroughThreeSymbols()
    {
        IndicatorTimer timer;
        LoadingIndicatorState indicator(timer);
        QCOMPARE(indicator.icon(), u"hourglass.bottomhalf.filled"_s);
        const QStringList expected{u"hourglass.bottomhalf.filled"_s, u"hourglass"_s, u"hourglass.tophalf.filled"_s,
                                   u"hourglass.bottomhalf.filled"_s, u"hourglass"_s, u"hourglass.tophalf.filled"_s,
                                   u"hourglass.bottomhalf.filled"_s};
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
        QVERIFY(firstChanges.wait(3'000));
        QCOMPARE(secondChanges.count(), firstChanges.count());
        QCOMPARE(second->tick(), first->tick());

        first.reset();
        QVERIFY(timer.isActive()); // still one watcher
        second.reset();
        QVERIFY(!timer.isActive());
        // A new indicator starts over.
        LoadingIndicatorState third(timer);
        QCOMPARE(third.tick(), 0);
        QCOMPARE(third.icon(), u"hourglass.bottomhalf.filled"_s);
    }
};

QTEST_GUILESS_MAIN(TestLoadingIndicator)
#include "tst_loadingindicator.moc"
