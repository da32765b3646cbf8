/*
 * Puts names through three checks: one cuts a given name down to a usable file name, one joins a
 * name to a folder only if the result stays inside it, and one accepts or rejects a slug. Each
 * check has a table of rows and a function that runs once per row. The first two return a Result,
 * so a refusal is an error and not an altered name.
 */
#include <model/checkednames.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;

class TestCheckedNames final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void attachmentName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("plain") << u"photo.jpg"_s << u"photo.jpg"_s;
        QTest::newRow("spaces-and-unicode") << u"Grüße am Meer.png"_s << u"Grüße am Meer.png"_s;
        QTest::newRow("hidden-file") << u".notes.txt"_s << u".notes.txt"_s;
        // Folder parts are cut off rather than refused: only what follows the last slash is
        // judged.
        QTest::newRow("parent-then-name") << u"../x"_s << u"x"_s;
        QTest::newRow("absolute-path") << u"/etc/passwd"_s << u"passwd"_s;
        // Backslashes separate folders only when the name starts like a Windows path, with a drive
        // or a share. Elsewhere, as in the two rows after the share, they are ordinary characters
        // and stay.
        QTest::newRow("windows-path") << u"C:\\Users\\a\\b.png"_s << u"b.png"_s;
        QTest::newRow("windows-share") << u"\\\\server\\share\\b.png"_s << u"b.png"_s;
        QTest::newRow("backslashes-and-quotes") << u"it's \\\"quoted\\\".png"_s << u"it's \\\"quoted\\\".png"_s;
        QTest::newRow("backslash-after-folder") << u"up/a\\b.png"_s << u"a\\b.png"_s;
        QTest::newRow("empty") << u""_s << u""_s;
        // Nothing follows the slash, so the name is refused; the folder's own name is not used in
        // its place.
        QTest::newRow("trailing-slash") << u"folder/"_s << u""_s;
        QTest::newRow("dot") << u"."_s << u""_s;
        QTest::newRow("dot-dot") << u".."_s << u""_s;
        QTest::newRow("climbing") << u"a/.."_s << u""_s;
        // The literal takes its length from the array, so the NUL is part of the name and does not
        // end it.
        QTest::newRow("nul") << u"a\u0000b.png"_s << u""_s;
        QTest::newRow("newline") << u"a\nb.png"_s << u""_s;
        QTest::newRow("delete-char") << u"a\u007fb"_s << u""_s;
        QTest::newRow("c1-control") << u"a\u0085b"_s << u""_s;
        // The limit is 255 bytes with the suffix counted: 251 + 4 = 255 passes, 252 + 4 = 256 does
        // not.
        QTest::newRow("255-bytes") << QString(251, u'a') + u".png"_s << QString(251, u'a') + u".png"_s;
        QTest::newRow("256-bytes") << QString(252, u'a') + u".png"_s << u""_s;
        // Only 128 characters, but each takes two bytes in UTF-8, so the name is 256 bytes long.
        QTest::newRow("multibyte-over-255") << QString(128, u'ü') << u""_s;
    }
    void attachmentName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const Result<QString> checked = checkedAttachmentName(name);
        // A refusal becomes a null string here, which QString treats as equal to the empty one in
        // the table. The check after it makes sure that a refusal also carries a message.
        QCOMPARE(checked.value_or(QString()), expected);
        if (!checked)
            QVERIFY(!checked.error().message.isEmpty());
    }

    void pathStaysInFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("plain") << u"a.png"_s << true;
        QTest::newRow("parent") << u"../x"_s << false;
        QTest::newRow("absolute") << u"/tmp/x"_s << false;
        QTest::newRow("nested") << u"sub/x"_s << false;
        QTest::newRow("link-inside") << u"inside-link"_s << true;
        QTest::newRow("link-outside") << u"outside-link"_s << false;
    }
    void pathStaysInFolder()
    {
        QFETCH(QString, name);
        QFETCH(bool, allowed);
        QTemporaryDir root;
        const QString folder = root.filePath(u"Attachments"_s);
        QVERIFY(QDir().mkpath(folder));
        // Opening for writing creates the empty file, and the temporary object closes it at the
        // end of the statement.
        QFile(folder + u"/a.png"_s).open(QIODevice::WriteOnly);
        QVERIFY(QFile::link(folder + u"/a.png"_s, folder + u"/inside-link"_s));
        // The target is never created, so this link dangles. It must still be refused, because it
        // leads out of the folder.
        QVERIFY(QFile::link(root.filePath(u"secret"_s), folder + u"/outside-link"_s));
        const Result<QString> path = attachmentPathIn(folder, name);
        // For inside-link the path expected back is the link's own, not that of the a.png it
        // points to.
        QCOMPARE(bool(path), allowed);
        if (path)
            QCOMPARE(*path, folder + u'/' + name);
    }

    void slug_data()
    {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<bool>("valid");
        // Lower-case words, digits and hyphens pass. Dots, slashes, capitals, spaces and the empty
        // string do not.
        QTest::newRow("word") << u"hello"_s << true;
        QTest::newRow("words-digits") << u"walk-2-the-ridge"_s << true;
        QTest::newRow("empty") << u""_s << false;
        QTest::newRow("parent") << u".."_s << false;
        QTest::newRow("path") << u"a/../../x"_s << false;
        QTest::newRow("upper-case") << u"Hello"_s << false;
        QTest::newRow("space") << u"a b"_s << false;
    }
    void slug()
    {
        QFETCH(QString, slug);
        QFETCH(bool, valid);
        QCOMPARE(isValidSlug(slug), valid);
    }
};

QTEST_GUILESS_MAIN(TestCheckedNames)
#include "tst_checkednames.moc"
