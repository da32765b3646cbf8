// Waiting for a worker's result: the value arrives on the waiting thread whether the work ended
// before the wait, ends during it, or ends while the wait is being set up.

#include <store/workerresult.h>

#include <QCoroTask>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QtConcurrent>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace Vorlet::Store;

// What one wait saw: the value and the thread it went on in.
struct Seen
{
    std::optional<int> value;
    QThread *thread = nullptr;
};

static QCoro::Task<> waitFor(QFuture<int> future, std::shared_ptr<Seen> seen)
{
    WorkerResult result(std::move(future));
    const int value = co_await result;
    seen->value = value;
    seen->thread = QThread::currentThread();
}

class TestWorkerResult final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void valueArrivesOnTheWaitingThread_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("work ended before the wait") << u"before"_s;
        QTest::newRow("work ends during the wait") << u"during"_s;
        QTest::newRow("work ends as the wait begins") << u"racing"_s;
    }

    void valueArrivesOnTheWaitingThread()
    {
        QFETCH(QString, end);
        const int rounds = end == u"racing"_s ? 200 : 1;
        for (int round = 0; round < rounds; ++round) {
            QSemaphore go;
            QFuture<int> future = QtConcurrent::run([&go, round] {
                go.acquire();
                return round + 42;
            });
            if (end == u"before"_s) {
                go.release();
                future.waitForFinished();
            } else if (end == u"racing"_s) {
                go.release();
            }
            auto seen = std::make_shared<Seen>();
            waitFor(future, seen);
            if (end == u"during"_s)
                go.release();
            QTRY_VERIFY(seen->value.has_value());
            QCOMPARE(*seen->value, round + 42);
            QCOMPARE(seen->thread, QThread::currentThread());
        }
    }
};

QTEST_GUILESS_MAIN(TestWorkerResult)
#include "tst_workerresult.moc"
