/*
 * Hands one value with a single owner and one shared value to releaseLater, waits for the global
 * thread pool to finish, and checks where the first was destroyed and that the second is still
 * intact. Watched notes its destruction in atomics that the test holds too, so the notes outlive
 * the object.
 */
#include <platform/releaselater.h>

#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using namespace Vorlet;

class TestReleaseLater final : public QObject
{
    Q_OBJECT

    struct Watched
    {
        std::shared_ptr<std::atomic<QThread *>> destroyedOn;
        std::shared_ptr<std::atomic<int>> destroyed;
        ~Watched()
        {
            if (destroyedOn) {
                destroyedOn->store(QThread::currentThread());
                ++*destroyed;
            }
        }
    };

private Q_SLOTS:
    // The values given are destroyed once, on a thread of the pool; a value still shared here
    // lives on until its last holder lets go.
    void valuesAreDestroyedOnThePool()
    {
        auto on = std::make_shared<std::atomic<QThread *>>(nullptr);
        auto count = std::make_shared<std::atomic<int>>(0);
        auto alone = std::make_unique<Watched>(on, count);
        auto shared = std::make_shared<QList<int>>(QList<int>{1, 2, 3});
        const std::shared_ptr<QList<int>> kept = shared;
        releaseLater(std::move(alone), std::move(shared));
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCOMPARE(count->load(), 1);
        QVERIFY(on->load() != nullptr);
        QVERIFY(on->load() != QThread::currentThread());
        // Only kept is left: the reference given away must be gone once the pool is done.
        QCOMPARE(kept.use_count(), 1);
        QCOMPARE(*kept, QList<int>({1, 2, 3}));
    }
};

QTEST_GUILESS_MAIN(TestReleaseLater)
#include "tst_releaselater.moc"
