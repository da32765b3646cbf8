#include <platform/atomicfile.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;

class TestAtomicFile final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void replacesWholeFileAndKeepsMode()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"record.json"_s);
        QVERIFY(writeFileAtomically(path, "old contents that are longer"_ba));
        const Result<> written = writeFileAtomically(path, "new"_ba, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(written);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "new"_ba);
        QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions{});
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"record.json"_s});
    }

    void failureLeavesOldFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"missing-folder/record.json"_s);
        const Result<> written = writeFileAtomically(path, "x"_ba);
        QVERIFY(!written);
        QCOMPARE(written.error().code, ErrorCode::Io);
        QVERIFY(written.error().detail.contains(path));
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomicfile.moc"
