/*
 * Writes files of known sizes, reads them back through PlainFile::read and compares the bytes and
 * the spare capacity. A file under /proc and the error codes for a FIFO, a directory and a missing
 * path are checked on their own. Tests that create files do so in a QTemporaryDir, which removes
 * them when it goes out of scope.
 */
#include <platform/plainfile.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace Vorlet;

class TestPlainFile final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest drops this setting when a test function ends, so it is made anew before each one.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    // The whole file, whatever its size, with the room after its end that was asked for.
    void readsWholeFiles_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qsizetype>("padding");
        QTest::newRow("empty") << qsizetype(0) << qsizetype(0);
        QTest::newRow("small") << qsizetype(3) << qsizetype(64);
        QTest::newRow("one-page") << qsizetype(4096) << qsizetype(0);
        QTest::newRow("large-padded") << qsizetype(3 * 1024 * 1024 + 7) << qsizetype(64);
    }
    void readsWholeFiles()
    {
        QFETCH(qsizetype, size);
        QFETCH(qsizetype, padding);
        QByteArray bytes(size, Qt::Uninitialized);
        // The letters repeat every 26 bytes, which does not divide 4096, so a page put in the
        // wrong place shows up in the comparison.
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char('a' + i % 26);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"file"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == size);
        // QFile buffers what it writes; closing it brings all the bytes to the file before it is
        // read by path.
        file.close();
        const Result<QByteArray> read = PlainFile::read(path, padding);
        QVERIFY(read);
        QCOMPARE(*read, bytes);
        // For the row "small" this asks for a capacity of at least 67: 3 bytes and 64 of room.
        QVERIFY(read->capacity() - read->size() >= padding);
    }

    // A file whose size the system gives as 0 is read to its end all the same.
    void readsFilesOfUnknownSize()
    {
        const Result<QByteArray> status = PlainFile::read(u"/proc/self/status"_s);
        QVERIFY(status);
        QVERIFY(status->startsWith("Name:"));
        QVERIFY(status->contains("VmHWM:"));
    }

    void refusesWhatIsNotAPlainFile()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(u"fifo"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(PlainFile::read(fifo).error().code, ErrorCode::Invalid); // opened, it would wait for a writer
        QCOMPARE(PlainFile::read(dir.path()).error().code, ErrorCode::Invalid);
        QCOMPARE(PlainFile::read(dir.filePath(u"missing"_s)).error().code, ErrorCode::NotFound);
    }
};

QTEST_GUILESS_MAIN(TestPlainFile)
#include "tst_plainfile.moc"
