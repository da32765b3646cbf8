// The directory monitor on a real folder tree: what it reports (writes inside existing files,
// renames, deletions, folders added or moved, and changes inside those), the same-path filter,
// and that nothing is reported before its start or after its stop.

#include <folders/vorletdirectorymonitor.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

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

    void samePathFilter_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<int>("reports");
        QTest::newRow("a a b") << QStringList{u"/a"_s, u"/a"_s, u"/b"_s} << 2;
        QTest::newRow("a b a") << QStringList{u"/a"_s, u"/b"_s, u"/a"_s} << 3;
        QTest::newRow("trailing separator is another path") << QStringList{u"/a"_s, u"/a/"_s} << 2;
        QTest::newRow("empty batch") << QStringList{} << 0;
    }

    void samePathFilter()
    {
        QFETCH(QStringList, paths);
        QFETCH(int, reports);
        int count = 0;
        VorletDirectoryMonitor monitor(u"/nowhere"_s, [&count] { ++count; });
        monitor.handleEvents(paths);
        QCOMPARE(count, reports);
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
