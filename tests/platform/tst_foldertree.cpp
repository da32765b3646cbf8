// Removing a folder tree never reaches through a link: links inside go themselves, a link in the
// folder's place stays, and what either points at stays whole.

#include <platform/foldertree.h>

#include <QDir>
#include <QFile>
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
