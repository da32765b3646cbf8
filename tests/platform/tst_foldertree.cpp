// Removing a folder tree never reaches through a link: links inside go themselves, a link in the
// folder's place stays, and what either points at stays whole.

#include <platform/foldertree.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestFolderTree final : public QObject
{
    Q_OBJECT

private:
    static void write(const QString &path)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
    }

private Q_SLOTS:
    void removalNeverFollowsALink_data()
    {
        QTest::addColumn<QString>("linked"); // what is a link to the outside folder
        QTest::addColumn<bool>("removed");
        QTest::newRow("link-inside") << u"tree/deep/away"_s << true;
        QTest::newRow("link-to-a-file-inside") << u"tree/deep/file-away"_s << true;
        QTest::newRow("link-in-the-place-of-the-tree") << u"tree"_s << false;
    }
    void removalNeverFollowsALink()
    {
        QFETCH(QString, linked);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const QString outside = dir.filePath(u"outside"_s);
        write(outside + u"/letters/one.txt"_s);
        write(outside + u"/two.txt"_s);
        const QString tree = dir.filePath(u"tree"_s);
        if (linked == u"tree"_s) {
            QVERIFY(QFile::link(outside, tree));
        } else {
            write(tree + u"/deep/own.txt"_s);
            write(tree + u"/.hidden/own.txt"_s);
            QVERIFY(QFile::link(linked.contains(u"file"_s) ? outside + u"/two.txt"_s : outside, dir.filePath(linked)));
        }
        const Vorlet::Result<> result = Vorlet::FolderTree::remove(tree);
        QCOMPARE(bool(result), removed);
        QCOMPARE(QFileInfo(tree).exists() || QFileInfo(tree).isSymLink(), !removed);
        QVERIFY(QFile::exists(outside + u"/letters/one.txt"_s));
        QVERIFY(QFile::exists(outside + u"/two.txt"_s));
        if (!removed)
            QCOMPARE(result.error().code, Vorlet::ErrorCode::Denied);
    }

    // A folder mounted inside the tree, or in its place (a bind mount of a folder elsewhere on
    // the same disk), is never emptied. The mounts are made in a mount namespace of this test's
    // own: the test runs itself again inside one.
    void removalNeverCrossesAMount_data()
    {
        QTest::addColumn<QString>("mounted"); // where the outside folder is mounted
        QTest::newRow("mount-inside") << u"tree/deep/away"_s;
        QTest::newRow("mount-in-the-place-of-the-tree") << u"tree"_s;
    }
    void removalNeverCrossesAMount()
    {
        QFETCH(QString, mounted);
        if (qEnvironmentVariableIsEmpty("VORLET_TEST_MOUNT_NAMESPACE")) {
            QProcess probe;
            probe.start(u"unshare"_s, {u"-rm"_s, u"true"_s});
            if (!probe.waitForFinished(10'000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
                QSKIP("no mount namespace can be made here");
            QProcess inside;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"VORLET_TEST_MOUNT_NAMESPACE"_s, u"1"_s);
            inside.setProcessEnvironment(environment);
            inside.setProcessChannelMode(QProcess::MergedChannels);
            inside.start(u"unshare"_s, {u"-rm"_s, QCoreApplication::applicationFilePath(),
                                        u"removalNeverCrossesAMount:"_s + QString::fromLatin1(QTest::currentDataTag())});
            QVERIFY(inside.waitForFinished(30'000));
            const QByteArray output = inside.readAll();
            QVERIFY2(inside.exitCode() == 0, output.constData());
            return;
        }
        QTemporaryDir dir;
        const QString outside = dir.filePath(u"outside"_s);
        write(outside + u"/letters/one.txt"_s);
        write(outside + u"/two.txt"_s);
        const QString tree = dir.filePath(u"tree"_s);
        write(tree + u"/deep/own.txt"_s);
        QVERIFY(QDir().mkpath(dir.filePath(mounted)));
        QVERIFY(QProcess::execute(u"mount"_s, {u"--bind"_s, outside, dir.filePath(mounted)}) == 0);
        const Vorlet::Result<> result = Vorlet::FolderTree::remove(tree);
        QVERIFY(!result);
        QCOMPARE(result.error().code, Vorlet::ErrorCode::Denied);
        QVERIFY(QFile::exists(outside + u"/letters/one.txt"_s));
        QVERIFY(QFile::exists(outside + u"/two.txt"_s));
        QVERIFY(QFile::exists(dir.filePath(mounted) + u"/two.txt"_s));
        QVERIFY(QProcess::execute(u"umount"_s, {dir.filePath(mounted)}) == 0);
    }

    void nothingThereIsNothingToDo()
    {
        QTemporaryDir dir;
        QVERIFY(Vorlet::FolderTree::remove(dir.filePath(u"missing"_s)));
        write(dir.filePath(u"file"_s));
        QVERIFY(!Vorlet::FolderTree::remove(dir.filePath(u"file"_s)));
        QVERIFY(QFile::exists(dir.filePath(u"file"_s)));
    }
};

QTEST_GUILESS_MAIN(TestFolderTree)
#include "tst_foldertree.moc"
