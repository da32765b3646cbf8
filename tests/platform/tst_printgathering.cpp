/*
 * Checks what debugPrint and PrintGathering put on standard output by pointing its descriptor at a
 * temporary file around each test. init() saves the real descriptor and swaps the file in,
 * written() reads the file back through a handle of its own, and cleanup() puts the saved
 * descriptor back. The descriptor belongs to the whole process, so threads started by a test write
 * to the same file.
 */
#include <platform/debugprint.h>
#include <platform/printgathering.h>

#include <QFile>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorlet;

class TestPrintGathering final : public QObject
{
    Q_OBJECT

private:
    QTemporaryFile m_out;
    int m_saved = -1;

    QByteArray written()
    {
        QFile file(m_out.fileName());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_out.open());
        // The temporary file is the same one for every test, so the lines of the test before are
        // cut off here.
        QVERIFY(m_out.resize(0));
        // Text that stdio still holds has to leave before the swap, or it would end up in the file
        // and spoil the comparison.
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_out.handle(), STDOUT_FILENO);
    }
    void cleanup()
    {
        // The other way round here: buffered text belongs in the file, not on the real output.
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_out.close();
    }

    // A line is quoted; quotes, backslashes and control characters are escaped wherever they
    // stand, and the text between them is copied unchanged.
    void linesAreQuotedAndEscaped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("plain") << u"HeroImage: NOT FOUND"_s << "\"HeroImage: NOT FOUND\"\n"_ba;
        QTest::newRow("empty") << QString() << "\"\"\n"_ba;
        QTest::newRow("quotes and backslash") << u"say \"hi\" \\ bye"_s << "\"say \\\"hi\\\" \\\\ bye\"\n"_ba;
        QTest::newRow("line breaks and tab") << u"a\nb\r\tc"_s << "\"a\\nb\\r\\tc\"\n"_ba;
        QTest::newRow("terminal controls") << u"\x1b[2J\x7f\u0085end"_s << "\"\\u{1B}[2J\\u{7F}\\u{85}end\"\n"_ba;
        QTest::newRow("escape first and last") << u"\"middle\\"_s << "\"\\\"middle\\\\\"\n"_ba;
        QTest::newRow("other scripts") << u"Zoë 記事"_s << QByteArray("\"Zo\xc3\xab \xe8\xa8\x98\xe4\xba\x8b\"\n");
    }
    void linesAreQuotedAndEscaped()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, line);
        debugPrint(text);
        std::fflush(stdout);
        QCOMPARE(written(), line);
    }

    // A thread's lines wait for its outermost gathering and then come in order, together; other
    // threads print at once meanwhile.
    void linesWaitForTheOutermostGathering()
    {
        // Filled in the worker but compared after join(), because a failing QCOMPARE only returns
        // from the function it stands in, which there would be the lambda.
        QByteArray beforeInnerEnd;
        QByteArray beforeOuterEnd;
        std::thread worker([&] {
            const PrintGathering outer;
            debugPrint(u"first \"step\""_s);
            {
                const PrintGathering inner;
                PrintGathering::print("second\n");
            }
            beforeInnerEnd = written();
            std::thread other([] { PrintGathering::print("elsewhere\n"); });
            other.join();
            debugPrint(u"third"_s);
            beforeOuterEnd = written();
        });
        worker.join();
        QCOMPARE(beforeInnerEnd, QByteArray());
        QCOMPARE(beforeOuterEnd, "elsewhere\n"_ba);
        // "elsewhere" leads because its thread had no gathering open; the worker's three lines
        // follow when outer is destroyed at the end of the lambda.
        QCOMPARE(written(), "elsewhere\n\"first \\\"step\\\"\"\nsecond\n\"third\"\n"_ba);

        // Without a gathering each line goes out at once.
        PrintGathering::print("alone\n");
        QVERIFY(written().endsWith("\"third\"\nalone\n"_ba));
    }
};

QTEST_GUILESS_MAIN(TestPrintGathering)
#include "tst_printgathering.moc"
