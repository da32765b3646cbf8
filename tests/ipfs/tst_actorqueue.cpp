#include <ipfs/actorqueue.h>
#include <platform/nextemission.h>

#include <QCoroTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <vector>

using namespace Vorlet;
using namespace Vorlet::Ipfs;

class Beacon final : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void flashed(int times);
};

// Turns handed on from the event loop, once to each waiter, and never lost to a timeout.
class TestActorQueue final : public QObject
{
    Q_OBJECT

    static QCoro::Task<> takeTurn(ActorQueue &queue, QList<int> &order, int id, bool leaveAtOnce)
    {
        ActorQueue::Turn turn = co_await queue.enter();
        order << id;
        if (!leaveAtOnce)
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    }

private Q_SLOTS:
    void waitersRunInArrivalOrderEachOnce()
    {
        ActorQueue queue;
        QList<int> order;
        std::vector<QCoro::Task<>> tasks;
        for (int id = 0; id < 200; ++id)
            tasks.push_back(takeTurn(queue, order, id, id % 3 != 0));
        for (QCoro::Task<> &task : tasks)
            QCoro::waitFor(std::move(task));
        QList<int> expected;
        for (int id = 0; id < 200; ++id)
            expected << id;
        QCOMPARE(order, expected);
        QVERIFY(!queue.busy());
    }

    // The turn handed to a waiter whose time runs out before it resumes is still its own: the
    // turn is given back by a timer due just before the waiter's, so both fire in one pass of
    // the event loop, the hand-over first.
    void aTurnHandedOverAsTheTimeRunsOutIsTaken()
    {
        ActorQueue queue;
        ActorQueue::Turn first = QCoro::waitFor(queue.enter());
        QVERIFY(first.holds());
        QTimer::singleShot(1, [&first] { first.release(); });
        QCoro::Task<ActorQueue::Turn> waiting = queue.enter(std::chrono::milliseconds(3));
        QThread::msleep(30); // both timers are due
        ActorQueue::Turn second = QCoro::waitFor(std::move(waiting));
        QVERIFY(second.holds());
        second.release();
        QVERIFY(!queue.busy());
        QVERIFY(QCoro::waitFor(queue.enter(std::chrono::milliseconds(100))).holds());
    }

    // A signal fired again before its waiter has run wakes it once; the wait is gone after.
    void aSignalFiredTwiceWakesItsWaiterOnce()
    {
        Beacon beacon;
        int woken = 0;
        auto wait = [&]() -> QCoro::Task<> {
            if (co_await nextEmission(&beacon, &Beacon::flashed))
                ++woken;
        };
        std::vector<QCoro::Task<>> waits;
        for (int i = 0; i < 3; ++i)
            waits.push_back(wait());
        Q_EMIT beacon.flashed(1);
        Q_EMIT beacon.flashed(2);
        for (QCoro::Task<> &task : waits)
            QCoro::waitFor(std::move(task));
        QTest::qWait(10);
        QCOMPARE(woken, 3);
        QVERIFY(!QCoro::waitFor(nextEmission(&beacon, &Beacon::flashed, std::chrono::milliseconds(10))));
    }
};

QTEST_GUILESS_MAIN(TestActorQueue)
#include "tst_actorqueue.moc"
