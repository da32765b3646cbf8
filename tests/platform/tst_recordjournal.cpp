#include <platform/recordjournal.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Vorlet::RecordJournal;

namespace {

QByteArray record(int n, const char *version)
{
    return "{\n    \"id\": " + QByteArray::number(n) + ",\n    \"version\": \"" + version + "\"\n}\n";
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

class TestRecordJournal final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // After a power cut the disk may hold, in a record's place, anything between the old record
    // and the new one: what it did not keep whole is mended from the journal, what it kept (old,
    // new, or written since) stays, and nothing outside the folder is touched.
    void mendsOnlyWhatTheDiskDidNotKeep_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("mended");
        QTest::newRow("cut-to-nothing") << u"empty"_s << true;
        QTest::newRow("cut-short") << u"half"_s << true;
        QTest::newRow("unwritten-blocks") << u"zeros"_s << true;
        QTest::newRow("old-record") << u"old"_s << false;
        QTest::newRow("new-record") << u"new"_s << false;
        QTest::newRow("written-since") << u"since"_s << false;
        QTest::newRow("removed-since") << u"missing"_s << false;
        QTest::newRow("link-in-its-place") << u"link"_s << false;
    }
    void mendsOnlyWhatTheDiskDidNotKeep()
    {
        QFETCH(QString, state);
        QFETCH(bool, mended);
        QTemporaryDir home;
        const QString folder = home.filePath(u"Articles"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString outside = home.filePath(u"outside.json"_s);
        writeAll(outside, "not a record");
        const auto path = [&](int n) -> QString { return folder + u"/r%1.json"_s.arg(n); };
        for (int n = 0; n < RecordJournal::SmallestJournal; ++n)
            writeAll(path(n), record(n, "old"));
        {
            RecordJournal journal(folder);
            // Two writes of one record: the later one counts, in whatever order they arrive.
            journal.add(u"r3.json"_s, 9, record(3, "new"));
            for (int n = 0; n < RecordJournal::SmallestJournal; ++n) {
                if (n != 3)
                    journal.add(u"r%1.json"_s.arg(n), quint64(n), record(n, "new"));
            }
            journal.add(u"r3.json"_s, 2, record(3, "older"));
            const auto sealed = journal.seal();
            QVERIFY(sealed && *sealed);
            // The records are renamed into place; the journal is not retired: the power goes.
            for (int n = 0; n < RecordJournal::SmallestJournal; ++n)
                writeAll(path(n), record(n, "new"));
        }
        const QByteArray fresh = record(3, "new");
        if (state == u"empty"_s)
            writeAll(path(3), {});
        else if (state == u"half"_s)
            writeAll(path(3), fresh.left(fresh.size() / 2));
        else if (state == u"zeros"_s)
            writeAll(path(3), QByteArray(fresh.size(), '\0'));
        else if (state == u"old"_s)
            writeAll(path(3), record(3, "old"));
        else if (state == u"since"_s)
            writeAll(path(3), record(3, "since"));
        else if (state == u"missing"_s)
            QVERIFY(QFile::remove(path(3)));
        else if (state == u"link"_s) {
            QVERIFY(QFile::remove(path(3)));
            QVERIFY(QFile::link(outside, path(3)));
        }
        const QByteArray kept = state == u"missing"_s || state == u"link"_s ? QByteArray() : readAll(path(3));

        QCOMPARE(RecordJournal::recover(folder), mended ? 1 : 0);
        if (mended)
            QCOMPARE(readAll(path(3)), fresh);
        else if (state == u"missing"_s)
            QVERIFY(!QFileInfo::exists(path(3)));
        else if (state == u"link"_s)
            QVERIFY(QFileInfo(path(3)).isSymLink());
        else
            QCOMPARE(readAll(path(3)), kept);
        QCOMPARE(readAll(outside), "not a record"_ba);
        for (int n = 0; n < RecordJournal::SmallestJournal; ++n) {
            if (n != 3)
                QCOMPARE(readAll(path(n)), record(n, "new"));
        }
        // The journal went, and nothing else is left beside the records.
        QStringList expected;
        for (int n = 0; n < RecordJournal::SmallestJournal; ++n)
            if (n != 3 || state != u"missing"_s)
                expected.append(u"r%1.json"_s.arg(n));
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
                 expected);
        QCOMPARE(RecordJournal::recover(folder), 0);
    }

    // A journal of a few records is never written, one not sealed leaves nothing behind, and a
    // journal that does not read as one mends nothing and goes.
    void writesOnlyJournalsWorthTheirFile()
    {
        QTemporaryDir folder;
        const auto entries = [&] {
            return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        };
        {
            RecordJournal small(folder.path());
            for (int n = 0; n + 1 < RecordJournal::SmallestJournal; ++n)
                small.add(u"r%1.json"_s.arg(n), quint64(n), record(n, "new"));
            QVERIFY(entries().isEmpty());
            const auto sealed = small.seal();
            QVERIFY(sealed);
            QVERIFY(!*sealed);
            QVERIFY(entries().isEmpty());
        }
        {
            RecordJournal unsealed(folder.path());
            for (int n = 0; n < 3 * RecordJournal::SmallestJournal; ++n)
                unsealed.add(u"r%1.json"_s.arg(n), quint64(n), record(n, "new"));
            QCOMPARE(entries().size(), 1); // written as it grows
        }
        QVERIFY(entries().isEmpty());

        writeAll(folder.filePath(u"r0.json"_s), {});
        const QString name = u"records-00000000000000000001-1-1.journal"_s;
        QVERIFY(RecordJournal::isJournalName(name));
        writeAll(folder.filePath(name), "VORLET RECORDS 1\n\x01\x00\x00\x00\x00\x00\x00\x00\x07\x00r0.json\xff\xff\xff"_ba);
        QCOMPARE(RecordJournal::recover(folder.path()), 0);
        QCOMPARE(entries(), QStringList{u"r0.json"_s});
    }
};

QTEST_GUILESS_MAIN(TestRecordJournal)
#include "tst_recordjournal.moc"
