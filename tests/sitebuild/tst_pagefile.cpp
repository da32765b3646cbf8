#include <render/site/pagefile.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;

class TestPageFile final : public QObject
{
    Q_OBJECT

private:
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

private Q_SLOTS:
    // A new file, then a longer and a shorter text over it: each time exactly the new bytes,
    // the target's permissions kept, and no temporary file left beside it.
    void replacesTheFileAndLeavesNothingBehind()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"index.html"_s);
        QVERIFY(Render::PageFile::write(path, "<p>first</p>"_ba));
        QCOMPARE(read(path), "<p>first</p>"_ba);

        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(Render::PageFile::write(path, "<p>a much longer second text</p>"_ba));
        QCOMPARE(read(path), "<p>a much longer second text</p>"_ba);
        QVERIFY(Render::PageFile::write(path, "3"_ba));
        QCOMPARE(read(path), "3"_ba);
        QCOMPARE(QFile::permissions(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{u"index.html"_s});
    }

    // A link in the target's place is replaced by the page; what it pointed to stays as it was.
    void replacesALinkInsteadOfWritingThroughIt()
    {
        QTemporaryDir dir;
        const QString outside = dir.filePath(u"outside.txt"_s);
        QFile file(outside);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
        file.close();
        const QString path = dir.filePath(u"index.html"_s);
        QVERIFY(QFile::link(outside, path));

        QVERIFY(Render::PageFile::write(path, "page"_ba));
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(read(path), "page"_ba);
        QCOMPARE(read(outside), "keep"_ba);
    }

    void failsClearlyWithoutLosingAnything_data()
    {
        QTest::addColumn<bool>("folderAtTarget");
        QTest::newRow("missing folder") << false;
        QTest::newRow("folder at the target") << true;
    }
    void failsClearlyWithoutLosingAnything()
    {
        QFETCH(bool, folderAtTarget);
        QTemporaryDir dir;
        const QString path = folderAtTarget ? dir.filePath(u"index.html"_s) : dir.filePath(u"missing/index.html"_s);
        if (folderAtTarget)
            QVERIFY(QDir(dir.path()).mkpath(u"index.html/kept"_s));

        const Result<> written = Render::PageFile::write(path, "page"_ba);
        QVERIFY(!written);
        QCOMPARE(written.error().code, ErrorCode::Io);
        QVERIFY(written.error().detail.startsWith(path + u": "_s));
        const QStringList expected = folderAtTarget ? QStringList{u"index.html"_s} : QStringList{};
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), expected);
        if (folderAtTarget)
            QVERIFY(QFileInfo(dir.filePath(u"index.html/kept"_s)).isDir());
    }
};

QTEST_GUILESS_MAIN(TestPageFile)
#include "tst_pagefile.moc"
