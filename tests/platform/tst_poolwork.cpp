#include <platform/poolmap.h>
#include <platform/poolwork.h>

#include <QPointer>
#include <QProcess>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <memory>

using namespace Vorlet;
using namespace Qt::StringLiterals;

// The values that cross threads here are plain, unguarded ones on purpose: what makes them safe
// is the hand-off itself, which a ThreadSanitizer build checks.
class TestPoolWork final : public QObject
{
    Q_OBJECT

    struct Shared
    {
        QString writtenBefore;
        QString writtenByJob;
        QThread *ranOn = nullptr;
    };

private Q_SLOTS:
    // A job sees what was written before it was handed over, gets its arguments, and whoever
    // waits for it sees what it wrote.
    void jobsSeeTheirSubmitterAndWaitersSeeTheJob()
    {
        auto shared = std::make_shared<Shared>();
        shared->writtenBefore = QStringLiteral("before");
        const auto job = [](std::shared_ptr<Shared> state, const QString &suffix) {
            state->writtenByJob = state->writtenBefore + suffix;
            state->ranOn = QThread::currentThread();
            return state->writtenByJob.size();
        };
        QFuture<qsizetype> future = PoolWork::run(job, shared, QStringLiteral("-job"));
        QCOMPARE(PoolWork::resultOf(future), qsizetype(10));
        QCOMPARE(shared->writtenByJob, QStringLiteral("before-job"));
        QVERIFY(shared->ranOn != QThread::currentThread());

        QFuture<void> done = PoolWork::run([shared] { shared->writtenByJob = QStringLiteral("again"); });
        PoolWork::waitFor(done);
        QCOMPARE(shared->writtenByJob, QStringLiteral("again"));
    }

    // A thread that waits for a job no worker has taken yet (every thread of the pool busy)
    // runs it itself instead of waiting behind the others.
    void aWaiterRunsAJobNoWorkerTook()
    {
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        QSemaphore release;
        QFuture<void> blocking = PoolWork::runIn(pool, [&release] { release.acquire(); });
        QFuture<QThread *> queued = PoolWork::runIn(pool, [] { return QThread::currentThread(); });
        QCOMPARE(PoolWork::resultOf(queued), QThread::currentThread());
        QVERIFY(!blocking.isFinished());
        release.release();
        PoolWork::waitFor(blocking);
    }

    // A watcher reports the job's result on its own thread.
    void aWatcherReportsTheResult()
    {
        auto shared = std::make_shared<Shared>();
        auto *watcher = new PoolWork::Watcher<QString>(this);
        QString reported;
        connect(watcher, &QFutureWatcherBase::finished, this, [watcher, shared, &reported] {
            reported = watcher->result() + shared->writtenByJob;
            watcher->deleteLater();
        });
        watcher->setFuture(PoolWork::run([shared] {
            shared->writtenByJob = QStringLiteral("+state");
            return QStringLiteral("result");
        }));
        QTRY_COMPARE(reported, QStringLiteral("result+state"));
    }

    // Work posted from a worker runs on the thread of its context, in the order posted, and
    // sees what the worker wrote before posting it.
    void postedWorkRunsInOrderOnTheContextThread()
    {
        QObject context;
        QStringList ran;
        QList<QThread *> threads;
        QThreadPool pool;
        PoolWork::start(pool, [&context, &ran, &threads] {
            for (int step = 0; step < 3; ++step) {
                auto made = std::make_shared<QString>(QString::number(step));
                PoolWork::post(&context, [made, &ran, &threads] {
                    ran.append(*made);
                    threads.append(QThread::currentThread());
                });
            }
        });
        QVERIFY(pool.waitForDone(30'000));
        QTRY_COMPARE(ran, QStringList({u"0"_s, u"1"_s, u"2"_s}));
        for (QThread *thread : std::as_const(threads))
            QCOMPARE(thread, QThread::currentThread());
    }

    // Work posted to an object that is gone before it would run never runs.
    void postedWorkIsDroppedWithItsContext()
    {
        bool ran = false;
        auto *context = new QObject;
        PoolWork::post(context, [&ran] { ran = true; });
        delete context;
        QCoreApplication::sendPostedEvents();
        QVERIFY(!ran);
    }

    // A job's write that this thread reads without waiting for the job (it only knows, past
    // the marks, that the job ended) is a race, however many events it handled meanwhile: a
    // ThreadSanitizer build reports it. The race runs in a child of this test.
    void aJobsWriteReadWithoutWaitingIsReported()
    {
#if defined(__SANITIZE_THREAD__)
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"VORLET_POOLWORK_RACE"_s, u"1"_s);
        // Its report goes to its own standard error, not to the run's reports.
        environment.insert(u"TSAN_OPTIONS"_s, environment.value(u"TSAN_OPTIONS"_s) + u" log_path=stderr exitcode=66"_s);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {u"raceBetweenAJobAndTheEventLoop"_s});
        QVERIFY(child.waitForFinished(60'000));
        const QByteArray reported = child.readAllStandardError();
        QVERIFY2(reported.contains("data race"), reported.right(2000).constData());
        QCOMPARE(child.exitCode(), 66);
#else
        QSKIP("only a ThreadSanitizer build follows the marks");
#endif
    }

    // The race the test above looks for; it runs only in that child.
    void raceBetweenAJobAndTheEventLoop()
    {
        if (qEnvironmentVariableIsEmpty("VORLET_POOLWORK_RACE"))
            QSKIP("runs in the child of aJobsWriteReadWithoutWaitingIsReported");
        auto written = std::make_shared<int>(0);
        QSemaphore ended; // Qt's own: the marks know nothing of it
        QThreadPool pool;
        PoolWork::start(pool, [written, &ended] {
            *written = 1;
            ended.release();
        });
        ended.acquire();
        // Events this thread handles after the job ended, none of them the job's.
        QObject context;
        bool ran = false;
        PoolWork::post(&context, [&ran] { ran = true; });
        QTRY_VERIFY(ran);
        QCOMPARE(*written, 1);
        pool.waitForDone();
        PoolWork::joined(pool);
    }

    void mappedKeepsTheInputsOrder_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("more-than-threads") << 1000;
    }

    // Every input is mapped once, and the results come in the inputs' order.
    void mappedKeepsTheInputsOrder()
    {
        QFETCH(int, count);
        QList<int> inputs;
        QList<QString> expected;
        for (int value = 0; value < count; ++value) {
            inputs.append(value);
            expected.append(QString::number(value * value));
        }
        const QList<QString> results =
            PoolWork::blockingMapped(inputs, [](const int &value) { return QString::number(value * value); });
        QCOMPARE(results, expected);
    }
};

QTEST_GUILESS_MAIN(TestPoolWork)
#include "tst_poolwork.moc"
