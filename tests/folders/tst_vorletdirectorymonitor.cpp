// The directory monitor on a real folder tree: what it reports (writes inside existing files,
// renames, deletions, folders added or moved, and changes inside those), the same-path filter,
// and that nothing is reported before its start or after its stop.

#include <folders/vorletdirectorymonitor.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;
using namespace Vorlet::Folders;

static bool writeFile(const QString &path, const QByteArray &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile file(path);
    return file.open(mode) && file.write(bytes) == bytes.size();
}

using Action = std::function<bool(const QString &root)>;
Q_DECLARE_METATYPE(Action)

class TestDirectoryMonitor final : public QObject
{
    Q_OBJECT

private:
    // root/index.html and root/deep/nested/page.html, made before the monitor starts.
    static void makeTree(const QString &root)
    {
        QVERIFY(QDir(root).mkpath(u"deep/nested"_s));
        QVERIFY(writeFile(root + u"/index.html"_s, "<p>one</p>"));
        QVERIFY(writeFile(root + u"/deep/nested/page.html"_s, "<p>page</p>"));
    }

private Q_SLOTS:
    void reportsAChange_data()
    {
        QTest::addColumn<Action>("action");
        QTest::newRow("append to an existing file") << Action([](const QString &root) {
            return writeFile(root + u"/index.html"_s, "<p>two</p>", QIODevice::Append);
        });
        QTest::newRow("write inside a file two folders down") << Action([](const QString &root) {
            return writeFile(root + u"/deep/nested/page.html"_s, "<p>changed</p>", QIODevice::ReadWrite);
        });
        QTest::newRow("hidden file added") << Action([](const QString &root) {
            return writeFile(root + u"/.hidden"_s, "x");
        });
        QTest::newRow("file renamed") << Action([](const QString &root) {
            return QFile::rename(root + u"/index.html"_s, root + u"/home.html"_s);
        });
        QTest::newRow("file deleted") << Action([](const QString &root) {
            return QFile::remove(root + u"/deep/nested/page.html"_s);
        });
        QTest::newRow("folder deleted") << Action([](const QString &root) {
            return QDir(root + u"/deep"_s).removeRecursively();
        });
        QTest::newRow("folder added") << Action([](const QString &root) { return QDir(root).mkdir(u"added"_s); });
        QTest::newRow("metadata changed") << Action([](const QString &root) {
            return QFile::setPermissions(root + u"/index.html"_s, QFile::ReadOwner);
        });
    }

    void reportsAChange()
    {
        QFETCH(Action, action);
        QTemporaryDir root;
        makeTree(root.path());
        int reports = 0;
        VorletDirectoryMonitor monitor(root.path(), [&reports] { ++reports; });
        QVERIFY(monitor.start());
        QCOMPARE(monitor.watchedFolderCount(), 3);
        QVERIFY(action(root.path()));
        QTRY_VERIFY_WITH_TIMEOUT(reports > 0, 5000);
    }

    // Folders made, renamed or moved in after the start are watched where they now are.
    void watchesFoldersThatCameLater_data()
    {
        QTest::addColumn<Action>("arrange");
        QTest::addColumn<QString>("changedFile");
        QTest::newRow("new folder") << Action([](const QString &root) { return QDir(root).mkpath(u"later/inner"_s); })
                                    << u"later/inner/file.txt"_s;
        QTest::newRow("renamed folder") << Action([](const QString &root) {
            return QDir(root).rename(u"deep"_s, u"renamed"_s);
        }) << u"renamed/nested/page.html"_s;
        QTest::newRow("folder moved in from outside") << Action([](const QString &root) {
            const QString outside = root + u"-outside"_s;
            return QDir().mkpath(outside + u"/moved"_s) && QDir().rename(outside + u"/moved"_s, root + u"/moved"_s)
                    && QDir(outside).removeRecursively();
        }) << u"moved/file.txt"_s;
    }

    void watchesFoldersThatCameLater()
    {
        QFETCH(Action, arrange);
        QFETCH(QString, changedFile);
        QTemporaryDir root;
        makeTree(root.path());
        int reports = 0;
        VorletDirectoryMonitor monitor(root.path(), [&reports] { ++reports; });
        QVERIFY(monitor.start());
        QVERIFY(arrange(root.path()));
        QTRY_VERIFY_WITH_TIMEOUT(reports > 0, 5000);
        // The arrangement's own batch is out; now only the write inside the folder is new.
        QTest::qWait(VorletDirectoryMonitor::latencyMilliseconds + 200);
        const int before = reports;
        QVERIFY(writeFile(root.path() + u'/' + changedFile, "late", QIODevice::Append));
        QTRY_VERIFY_WITH_TIMEOUT(reports > before, 5000);
    }

    void folderMovedOutIsNoLongerWatched()
    {
        QTemporaryDir root;
        QTemporaryDir elsewhere;
        makeTree(root.path());
        int reports = 0;
        VorletDirectoryMonitor monitor(root.path(), [&reports] { ++reports; });
        QVERIFY(monitor.start());
        QVERIFY(QDir().rename(root.path() + u"/deep"_s, elsewhere.path() + u"/deep"_s));
        QTRY_VERIFY_WITH_TIMEOUT(reports > 0, 5000);
        QCOMPARE(monitor.watchedFolderCount(), 1);
        QTest::qWait(VorletDirectoryMonitor::latencyMilliseconds + 200);
        const int before = reports;
        QVERIFY(writeFile(elsewhere.path() + u"/deep/nested/page.html"_s, "outside", QIODevice::Append));
        QTest::qWait(VorletDirectoryMonitor::latencyMilliseconds * 2);
        QCOMPARE(reports, before);
    }

    void sameFileIsReportedOncePerRun()
    {
        QTemporaryDir root;
        makeTree(root.path());
        int reports = 0;
        VorletDirectoryMonitor monitor(root.path(), [&reports] { ++reports; });
        QVERIFY(monitor.start());
        for (int i = 0; i < 5; ++i)
            QVERIFY(writeFile(root.path() + u"/index.html"_s, "more", QIODevice::Append));
        QTRY_COMPARE_WITH_TIMEOUT(reports, 1, 5000);
        // The same file again, in a later batch with nothing else in between: still one report.
        QTest::qWait(VorletDirectoryMonitor::latencyMilliseconds + 200);
        QVERIFY(writeFile(root.path() + u"/index.html"_s, "again", QIODevice::Append));
        QTest::qWait(VorletDirectoryMonitor::latencyMilliseconds * 2);
        QCOMPARE(reports, 1);
        // Another file, then the first one again: two more.
        QVERIFY(writeFile(root.path() + u"/other.txt"_s, "x"));
        QTRY_COMPARE_WITH_TIMEOUT(reports, 2, 5000);
        QTest::qWait(VorletDirectoryMonitor::latencyMilliseconds + 200);
        QVERIFY(writeFile(root.path() + u"/index.html"_s, "back", QIODevice::Append));
        QTRY_COMPARE_WITH_TIMEOUT(reports, 3, 5000);
    }

    // Batches in turn: one notice for a batch with a change that passes the filter.
    void samePathFilter_data()
    {
        QTest::addColumn<QList<QStringList>>("batches");
        QTest::addColumn<int>("notices");
        QTest::newRow("a a b in one batch") << QList<QStringList>{{u"/a"_s, u"/a"_s, u"/b"_s}} << 1;
        QTest::newRow("a, then a again") << QList<QStringList>{{u"/a"_s}, {u"/a"_s, u"/a"_s}} << 1;
        QTest::newRow("a, b, a") << QList<QStringList>{{u"/a"_s}, {u"/b"_s}, {u"/a"_s}} << 3;
        QTest::newRow("a b, then b") << QList<QStringList>{{u"/a"_s, u"/b"_s}, {u"/b"_s}} << 1;
        QTest::newRow("trailing separator is another path") << QList<QStringList>{{u"/a"_s}, {u"/a/"_s}} << 2;
        QTest::newRow("empty batch") << QList<QStringList>{{}} << 0;
    }

    void samePathFilter()
    {
        QFETCH(QList<QStringList>, batches);
        QFETCH(int, notices);
        int count = 0;
        VorletDirectoryMonitor monitor(u"/nowhere"_s, [&count] { ++count; });
        for (const QStringList &batch : std::as_const(batches))
            monitor.handleEvents(batch);
        QCOMPARE(count, notices);
    }

    // A tree with more folders than can be watched is refused, not watched in part (where a
    // change in a folder left out would never be seen).
    void treeBeyondTheWatchBoundFailsToStart()
    {
        QTemporaryDir root;
        // The root, 4,000 folders and one below each: one more than the bound.
        for (int i = 0; i < VorletDirectoryMonitor::maximumWatchedFolders / 2; ++i)
            QVERIFY(QDir(root.path()).mkpath(u"f%1/g"_s.arg(i)));
        VorletDirectoryMonitor monitor(root.path(), [] {});
        const auto started = monitor.start();
        QVERIFY2(!started, qPrintable(u"%1 folders watched"_s.arg(monitor.watchedFolderCount())));
        QVERIFY(started.error().message.contains(u"more subfolders than can be watched"_s));
        QVERIFY(!monitor.isRunning());
        QCOMPARE(monitor.watchedFolderCount(), 0);
    }

    // The folder removed, or replaced by a file, while it is watched: the monitor says so and
    // stops instead of running on with nothing watched.
    void folderGoneStopsTheMonitor_data()
    {
        QTest::addColumn<bool>("replacedByFile");
        QTest::newRow("removed") << false;
        QTest::newRow("replaced by a file") << true;
    }

    void folderGoneStopsTheMonitor()
    {
        QFETCH(bool, replacedByFile);
        QTemporaryDir parent;
        const QString root = parent.filePath(u"site"_s);
        makeTree(root);
        int reports = 0;
        VorletDirectoryMonitor monitor(root, [&reports] { ++reports; });
        QVERIFY(monitor.start());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Stopped watching .*site - The folder is gone"_s));
        QVERIFY(QDir(root).removeRecursively());
        if (replacedByFile)
            QVERIFY(writeFile(root, "a file now"));
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.isRunning(), 5000);
        QCOMPARE(monitor.watchedFolderCount(), 0);
        QVERIFY(reports >= 1);
    }

    // Changes made without pause, from another thread, for two seconds: one notice per second
    // at most, however many events came (a write to each of 50 files in turn, over and over).
    void aFloodOfChangesGivesOneNoticePerPeriod()
    {
        QTemporaryDir root;
        makeTree(root.path());
        int reports = 0;
        VorletDirectoryMonitor monitor(root.path(), [&reports] { ++reports; });
        QVERIFY(monitor.start());
        std::atomic<bool> stopWriting = false;
        std::atomic<int> writes = 0;
        std::thread writer([&] {
            for (int i = 0; !stopWriting; ++i) {
                QFile file(root.path() + u"/deep/file%1.txt"_s.arg(i % 50));
                if (file.open(QIODevice::Append))
                    file.write("x");
                ++writes;
            }
        });
        QTest::qWait(2000);
        stopWriting = true;
        writer.join();
        QTest::qWait(VorletDirectoryMonitor::latencyMilliseconds + 500);
        QVERIFY2(writes > 1000, qPrintable(QString::number(writes)));
        QVERIFY2(reports >= 1 && reports <= 4, qPrintable(u"%1 notices for %2 writes"_s.arg(reports).arg(writes)));
        QVERIFY(monitor.isRunning());
    }

    void nothingBeforeStartOrAfterStop()
    {
        QTemporaryDir root;
        makeTree(root.path());
        int reports = 0;
        VorletDirectoryMonitor monitor(root.path(), [&reports] { ++reports; });
        QVERIFY(writeFile(root.path() + u"/before.txt"_s, "x"));
        QVERIFY(monitor.start());
        QTest::qWait(VorletDirectoryMonitor::latencyMilliseconds + 300);
        QCOMPARE(reports, 0);
        // Restarting leaves one watch set: one change, one report.
        QVERIFY(monitor.start());
        QVERIFY(writeFile(root.path() + u"/index.html"_s, "y", QIODevice::Append));
        QTRY_COMPARE_WITH_TIMEOUT(reports, 1, 5000);
        monitor.stop();
        QVERIFY(!monitor.isRunning());
        QVERIFY(writeFile(root.path() + u"/after.txt"_s, "z"));
        QTest::qWait(VorletDirectoryMonitor::latencyMilliseconds + 300);
        QCOMPARE(reports, 1);
    }

    void missingFolderFailsToStart()
    {
        QTemporaryDir root;
        VorletDirectoryMonitor monitor(root.path() + u"/missing"_s, [] {});
        const auto started = monitor.start();
        QVERIFY(!started);
        QVERIFY(!monitor.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestDirectoryMonitor)
#include "tst_vorletdirectorymonitor.moc"
