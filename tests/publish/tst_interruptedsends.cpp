// A send cut off between its steps leaves folders beside a post's public folder; the next load
// of the site puts the post's folder back in line with its record, and leaves nothing behind.

#include <publish/interruptedsends.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Names the post in the folder, in its two hidden siblings, in the record's file name and in the
// record's "id". The data rows and the test bodies build their paths from this one value, so they
// always mean the same post.
static const QString post = u"6F1C2B8E-0D3A-4C55-9E21-7A4B3C2D1E0F"_s;

// "folder/file" entries; a trailing "/" makes an empty folder.
static void make(const QString &root, const QStringList &entries)
{
    for (const QString &entry : entries) {
        const QString path = root + u'/' + entry;
        if (entry.endsWith(u'/')) {
            QVERIFY(QDir().mkpath(path));
            continue;
        }
        // Opening a QFile for writing does not create missing folders, so the parent has to exist
        // first.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file holds its own entry as text. The checks compare names only, so the content
        // merely keeps the file from being empty.
        file.write(entry.toUtf8());
    }
}

// Every file and folder under root, relative, sorted; folders end in "/".
static QStringList listed(const QString &root)
{
    QStringList found;
    QDir dir(root);
    // Hidden is needed because the folders left by a send start with a dot; without it a forgotten
    // one would not show up in the comparison. NoDotAndDotDot keeps the recursion from entering
    // the same folder or its parent again.
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            const QStringList inside = listed(entry.filePath());
            // An empty folder has no file to stand for it, so it is listed by itself as "name/". A
            // folder with content appears only as the prefix of what is inside, as in
            // "about/a.txt".
            if (inside.isEmpty())
                found.append(entry.fileName() + u'/');
            for (const QString &name : inside)
                found.append(entry.fileName() + u'/' + name);
        } else {
            found.append(entry.fileName());
        }
    }
    return found;
}

// The test table passes its cells through Qt's meta-type system, which has to know this type
// before a column can use it.
Q_DECLARE_METATYPE(std::optional<QStringList>)

class TestInterruptedSends final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Each row gives the folders as a cut-off send left them, the attachments in the record, and
    // the expected result. No value means no record is written, while an empty list means a record
    // without attachments. The "after" lists must be in the order listed() returns, sorted by name
    // within each folder.
    void folderMatchesTheRecord_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<std::optional<QStringList>>("recordAttachments"); // none: no record
        QTest::addColumn<QStringList>("after");
        // The trailing slash lets each prefix work in two ways: followed by a file name it makes
        // that file, and alone it makes an empty folder.
        const QString live = post + u'/';
        const QString staging = u'.' + post + u".sending/"_s;
        const QString previous = u'.' + post + u".previous/"_s;
        QTest::newRow("staging-never-swapped-in")
            << QStringList{live + u"old.png"_s, staging + u"new.png"_s} << std::optional<QStringList>(QStringList{u"old.png"_s})
            << QStringList{live + u"old.png"_s};
        QTest::newRow("new-post-swapped-without-record")
            << QStringList{live + u"film.mp4"_s, previous} << std::optional<QStringList>() << QStringList{};
        QTest::newRow("new-post-before-its-copy") << QStringList{live, staging + u"film.mp4"_s}
                                                  << std::optional<QStringList>() << QStringList{};
        QTest::newRow("edit-whose-record-was-written")
            << QStringList{live + u"new.png"_s, previous + u"old.png"_s} << std::optional<QStringList>(QStringList{u"new.png"_s})
            << QStringList{live + u"new.png"_s};
        // The folders are the same as in the row before and only the record differs. There it
        // names new.png, so the public folder stays; here it names old.png, so the earlier folder
        // takes its place again and new.png goes.
        QTest::newRow("edit-whose-record-is-the-old-one")
            << QStringList{live + u"new.png"_s, previous + u"old.png"_s} << std::optional<QStringList>(QStringList{u"old.png"_s})
            << QStringList{live + u"old.png"_s};
        QTest::newRow("moved-aside-only") << QStringList{previous + u"old.png"_s}
                                          << std::optional<QStringList>(QStringList{u"old.png"_s})
                                          << QStringList{live + u"old.png"_s};
        QTest::newRow("others-left-alone")
            << QStringList{live, u"about/"_s, u"index.html"_s} << std::optional<QStringList>(QStringList{})
            << QStringList{live, u"about/"_s, u"index.html"_s};
    }
    void folderMatchesTheRecord()
    {
        QFETCH(QStringList, before);
        QFETCH(std::optional<QStringList>, recordAttachments);
        QFETCH(QStringList, after);
        // Every row gets a new temporary folder, so its first recovery call is for a path not seen
        // before and the once-per-folder rule cannot carry over from an earlier row.
        QTemporaryDir dir;
        const QString publicFolder = dir.filePath(u"Public/SITE"_s);
        const QString articles = dir.filePath(u"My/SITE/Articles"_s);
        QVERIFY(QDir().mkpath(publicFolder));
        QVERIFY(QDir().mkpath(articles));
        make(publicFolder, before);
        if (recordAttachments) {
            QFile record(articles + u'/' + post + u".json"_s);
            QVERIFY(record.open(QIODevice::WriteOnly));
            record.write(QJsonDocument(QJsonObject{{u"id"_s, post},
                                                   {u"attachments"_s, QJsonArray::fromStringList(*recordAttachments)}})
                             .toJson());
        }
        Vorlet::Publish::recoverInterruptedSends(publicFolder, articles);
        QCOMPARE(listed(publicFolder), after);
        // Once per folder: a second load leaves a send under way alone.
        make(publicFolder, {u'.' + post + u".sending/now.png"_s});
        QCOMPARE(Vorlet::Publish::recoverInterruptedSends(publicFolder, articles), 0);
        QVERIFY(QFile::exists(publicFolder + u"/."_s + post + u".sending/now.png"_s));
    }

    // A link in the place of a post's folder, beside the folder from before a send: what it
    // points at (outside the library) and the site's own folder stay whole, whatever the record.
    void linkInThePlaceOfAPostIsLeftAlone_data()
    {
        QTest::addColumn<std::optional<QStringList>>("recordAttachments");
        // Each record here leads to a different outcome for a real folder: without one the post is
        // removed, with a match the earlier folder is dropped, and with the old name the earlier
        // folder is moved back. With a link in place none of these may happen.
        QTest::newRow("no-record") << std::optional<QStringList>();
        QTest::newRow("record-names-what-the-link-holds") << std::optional<QStringList>(QStringList{u"diary.txt"_s});
        QTest::newRow("record-names-the-old-folder") << std::optional<QStringList>(QStringList{u"old.png"_s});
    }
    void linkInThePlaceOfAPostIsLeftAlone()
    {
        QFETCH(std::optional<QStringList>, recordAttachments);
        QTemporaryDir dir;
        const QString publicFolder = dir.filePath(u"Public/SITE"_s);
        const QString articles = dir.filePath(u"My/SITE/Articles"_s);
        const QString outside = dir.filePath(u"outside"_s);
        QVERIFY(QDir().mkpath(articles));
        make(outside, {u"diary.txt"_s, u"letters/one.txt"_s});
        make(publicFolder, {u'.' + post + u".previous/old.png"_s});
        // The first argument is the target and the second the link. The public folder must already
        // exist, which the make() call above sees to by creating the parents of old.png.
        QVERIFY(QFile::link(outside, publicFolder + u'/' + post));
        if (recordAttachments) {
            QFile record(articles + u'/' + post + u".json"_s);
            QVERIFY(record.open(QIODevice::WriteOnly));
            record.write(QJsonDocument(QJsonObject{{u"id"_s, post},
                                                   {u"attachments"_s, QJsonArray::fromStringList(*recordAttachments)}})
                             .toJson());
        }
        Vorlet::Publish::recoverInterruptedSends(publicFolder, articles);
        QCOMPARE(listed(outside), (QStringList{u"diary.txt"_s, u"letters/one.txt"_s}));
        // isSymLink() looks at the entry itself. A check for a folder would follow the link and
        // could not tell it from a real folder put in its place.
        QVERIFY(QFileInfo(publicFolder + u'/' + post).isSymLink());
        QVERIFY(QFile::exists(publicFolder + u"/."_s + post + u".previous/old.png"_s));
    }
};


QTEST_GUILESS_MAIN(TestInterruptedSends)
#include "tst_interruptedsends.moc"
