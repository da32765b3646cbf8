#include <publish/librarysandbox.h>

#include <sitebuild/pagefile.h>
#include <sitebuild/pagespare.h>
#include <sitebuild/pagestage.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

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

    // Staged pages keep their old bytes (or stay missing) until the stage is committed; an
    // unchanged page is not staged at all. A target that cannot be replaced at the commit keeps
    // what it holds while the other pages go in, the steps after the commit do not run, and the
    // failure names it; a dropped stage leaves every target as it was. No temporary stays.
    void stagedPagesGoInTogetherOrNotAtAll()
    {
        QTemporaryDir dir;
        const QDir folder(dir.path());
        const auto entries = [&] { return folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); };
        const QString kept = folder.filePath(u"kept.html"_s);
        const QString changed = folder.filePath(u"index.html"_s);
        const QString added = folder.filePath(u"page2.html"_s);
        QVERIFY(Render::PageFile::write(kept, "same"_ba));
        QVERIFY(Render::PageFile::write(changed, "old"_ba));
        {
            Render::PageStage dropped;
            QVERIFY(Render::PageFile::write(changed, "new"_ba, &dropped));
            QVERIFY(Render::PageFile::write(added, "two"_ba, &dropped));
            QCOMPARE(read(changed), "old"_ba);
            QVERIFY(!QFile::exists(added));
        }
        QCOMPARE(entries(), (QStringList{u"index.html"_s, u"kept.html"_s}));

        Render::PageStage stage;
        bool stepRan = false;
        stage.afterCommit([&stepRan] { stepRan = true; });
        QVERIFY(Render::PageFile::write(kept, "same"_ba, &stage));
        QVERIFY(Render::PageFile::write(changed, "new"_ba, &stage));
        QVERIFY(Render::PageFile::write(added, "two"_ba, &stage));
        QCOMPARE(stage.size(), 2);
        // Something took the new page's place meanwhile: a folder with a file in it.
        QVERIFY(folder.mkpath(u"page2.html/inside"_s));
        const Result<> committed = stage.commit();
        QVERIFY(!committed);
        QVERIFY2(committed.error().message.contains(added), qPrintable(committed.error().message));
        QCOMPARE(read(changed), "new"_ba);
        QVERIFY(QFileInfo(added).isDir());
        QVERIFY(!stepRan);
        QCOMPARE(entries(), (QStringList{u"index.html"_s, u"kept.html"_s, u"page2.html"_s}));
        QVERIFY(stage.commit()); // nothing left to commit: the steps went with the failure
        QVERIFY(!stepRan);
    }

    // Pages replaced again and again go through the thread's spare file. Whoever still reads an
    // old page keeps its old bytes, a second name of a page is never written through, and no
    // spare is left once the work is done.
    void replacedPagesLeaveReadersAndOtherNamesAlone()
    {
        LibrarySandbox library;
        const QDir folder(library.root() + u"/Public/site"_s);
        QVERIFY(folder.mkpath(u"."_s));
        const QDir spares(library.root() + u"/.PageSpares"_s);
        const auto spareCount = [&] { return spares.entryList(QDir::Files | QDir::Hidden).size(); };
        const QString page = folder.filePath(u"index.html"_s);
        const QString other = folder.filePath(u"simple.html"_s);
        QVERIFY(Render::PageFile::write(page, "one"_ba));
        QVERIFY(Render::PageFile::write(other, "uno"_ba));
        QVERIFY(Render::PageFile::write(page, "two"_ba));
        QCOMPARE(spareCount(), 1); // the old "one"
        QVERIFY(Render::PageFile::write(other, "2"_ba)); // written into that spare, shorter
        QCOMPARE(read(other), "2"_ba);

        QFile reader(page);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QVERIFY(Render::PageFile::write(page, "three"_ba)); // "two" is the spare now, still open
        QVERIFY(Render::PageFile::write(other, "tres"_ba));
        QCOMPARE(reader.readAll(), "two"_ba);
        QCOMPARE(read(page), "three"_ba);
        QCOMPARE(read(other), "tres"_ba);

        const QString kept = folder.filePath(u"kept.html"_s);
        QCOMPARE(::link(QFile::encodeName(page).constData(), QFile::encodeName(kept).constData()), 0);
        QVERIFY(Render::PageFile::write(page, "four"_ba)); // "three" has a second name
        QVERIFY(Render::PageFile::write(other, "cuatro"_ba));
        QCOMPARE(read(kept), "three"_ba);
        QCOMPARE(read(page), "four"_ba);
        QCOMPARE(read(other), "cuatro"_ba);

        Render::PageSpare::releaseAll();
        QVERIFY(!spares.exists());
        QCOMPARE(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{u"index.html"_s, u"kept.html"_s, u"simple.html"_s}));
    }

    // Another program that opens a spare while a page is written into it waits for the write;
    // it never stops this one.
    void anotherProgramOpeningASpareStopsNothing()
    {
        LibrarySandbox library;
        const QDir folder(library.root() + u"/Public/site"_s);
        QVERIFY(folder.mkpath(u"."_s));
        const QString page = folder.filePath(u"index.html"_s);
        const QByteArray padding(4096, 'x');
        QVERIFY(Render::PageFile::write(page, "0"_ba + padding));
        QVERIFY(Render::PageFile::write(page, "1"_ba + padding)); // the spare is there now
        QProcess opener;
        opener.start(u"/bin/sh"_s, {u"-c"_s, u"while :; do for f in \"$0\"/*; do : < \"$f\"; done 2>/dev/null; done"_s,
                                   library.root() + u"/.PageSpares"_s});
        QVERIFY(opener.waitForStarted());
        for (int n = 2; n < 4000; ++n)
            QVERIFY(Render::PageFile::write(page, QByteArray::number(n) + padding));
        opener.kill();
        opener.waitForFinished();
        QCOMPARE(read(page), "3999"_ba + padding);
        Render::PageSpare::releaseAll();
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
