/*
 * Compares md2html() with the cmark-gfm program and with expected strings written by hand. The
 * corpus test takes its rows from the Markdown files of the test data folder, renders each file as
 * Own and as Others text, and sets the result against what reference() gets from the external
 * process. The other tests pass text directly: video links, markup that other people's text must
 * lose, inputs built to be costly, kept conversions and conversions on several threads.
 * initTestCase() comes first; when the program is not installed it fails and Qt Test runs none of
 * the others.
 */
#include "render/hostilemarkdown.h"

#include <render/convertedmarkdown.h>
#include <render/md2html.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using Vorlet::Render::MarkdownSource;
using Vorlet::Render::md2html;
using Vorlet::Render::videoEmbedMarkup;
using namespace Vorlet::Render::Testing;

// Our conversion must match the reference command-line program byte for byte.
class TestMd2Html : public QObject
{
    Q_OBJECT

private:
    static QString markdownFile(const QString &name)
    {
        return QStringLiteral(VORLET_TEST_DATA) + u"/markdown/"_s + name;
    }

    static QString reference(const QString &file, MarkdownSource source)
    {
        // These options have to turn on the same features that md2html() uses. An extension added
        // on one side alone makes the byte comparison fail for files that use it.
        QStringList arguments{u"--hardbreaks"_s, u"-e"_s, u"footnotes"_s, u"-e"_s, u"table"_s,
                              u"-e"_s, u"autolink"_s, u"-e"_s, u"strikethrough"_s, u"-e"_s,
                              u"tasklist"_s, u"--table-prefer-style-attributes"_s, file};
        // cmark-gfm leaves raw HTML out unless told otherwise, while Own text keeps its HTML. The
        // flag is prepended because the file name closes the list.
        if (source == MarkdownSource::Own)
            arguments.prepend(u"--unsafe"_s);
        QProcess process;
        process.start(u"cmark-gfm"_s, arguments);
        // waitForFinished() also returns false when the program could not start or still runs
        // after ten seconds. The marker text then appears in the failed comparison, and the
        // QProcess destructor ends a process that is still running.
        if (!process.waitForFinished(10'000) || process.exitCode() != 0)
            return u"<cmark-gfm failed>"_s;
        // The program's task boxes are nameless; ours are named.
        return Vorlet::Render::namedTaskBoxes(QString::fromUtf8(process.readAllStandardOutput()));
    }

    static QString read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without this check the corpus rows would fail one by one with the marker text of
        // reference(), and nothing would name the missing package.
        QVERIFY2(!QStandardPaths::findExecutable(u"cmark-gfm"_s).isEmpty(),
                 "the cmark-gfm program (Debian package cmark-gfm) is needed as the reference");
    }

    void matchesReferenceProgram_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<MarkdownSource>("source");
        QTest::addColumn<QString>("referenceInput");
        // The folder is read at run time, so a new .md file becomes two rows without a change
        // here.
        const QStringList corpus = QDir(QStringLiteral(VORLET_TEST_DATA) + u"/markdown"_s)
                                       .entryList({u"*.md"_s}, QDir::Files, QDir::Name);
        for (const QString &name : corpus) {
            // The name pattern matches the embedded variants too. They serve only as input for the
            // reference program and get no rows of their own.
            if (name.endsWith(u".embedded.md"_s))
                continue;
            // A video link is rendered like its hand-written embed markup.
            QString input = markdownFile(name);
            // For clip.md this looks for clip.embedded.md. The name is copied first because
            // replace() changes the string it is called on.
            const QString embedded = markdownFile(QString(name).replace(u".md"_s, u".embedded.md"_s));
            if (QFile::exists(embedded))
                input = embedded;
            // cmark-gfm knows nothing of video embeds, so the Own row lets it read the
            // hand-written variant. The Others row gives both sides the same file, as that source
            // gets no embeds.
            QTest::addRow("own-%s", qPrintable(name)) << markdownFile(name) << MarkdownSource::Own << input;
            QTest::addRow("others-%s", qPrintable(name))
                << markdownFile(name) << MarkdownSource::Others << markdownFile(name);
        }
    }

    void matchesReferenceProgram()
    {
        QFETCH(QString, file);
        QFETCH(MarkdownSource, source);
        QFETCH(QString, referenceInput);
        const std::optional<QString> html = md2html(read(file), source);
        QVERIFY(html);
        QCOMPARE(*html, reference(referenceInput, source));
    }

    void videoLinks_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("expected");
        // This pair of invisible characters after "&amp;" marks parameters that belong to the
        // link. With it "t=10" disappears along with the link; without it, as in the row before,
        // "&t=10" stays as text.
        const QString zwnjZwsp = QString(QChar(0x200C)) + QChar(0x200B);
        QTest::newRow("watch-page") << u"https://www.youtube.com/watch?v=abc"_s
                                    << videoEmbedMarkup(u"abc"_s) + u'\n';
        QTest::newRow("plain-http-no-www") << u"http://youtube.com/watch?v=a-b_c"_s
                                           << videoEmbedMarkup(u"a-b_c"_s) + u'\n';
        QTest::newRow("short-link-time-stays") << u"https://youtu.be/xyz&t=10"_s
                                               << videoEmbedMarkup(u"xyz"_s) + u"&t=10\n"_s;
        QTest::newRow("invisible-marked-parameters-taken")
            << u"https://youtu.be/xyz&amp;"_s + zwnjZwsp + u"t=10 after"_s
            << videoEmbedMarkup(u"xyz"_s) + u" after\n"_s;
        // Inside a sentence the embed stays within the paragraph and the ampersand after it is
        // escaped. A link that opens the text gets no paragraph, and there "&t=10" stays as
        // written.
        QTest::newRow("inside-a-sentence") << u"see https://youtu.be/xyz&t=10 now"_s
                                           << u"<p>see "_s + videoEmbedMarkup(u"xyz"_s) + u"&amp;t=10 now</p>\n"_s;
        QTest::newRow("other-host-untouched") << u"https://vimeo.com/watch?v=abc"_s
                                              << u"<p><a href=\"https://vimeo.com/watch?v=abc\">https://vimeo.com/watch?v=abc</a></p>\n"_s;
        QTest::newRow("case-sensitive") << u"https://YOUTU.BE/xyz"_s
                                        << u"<p><a href=\"https://YOUTU.BE/xyz\">https://YOUTU.BE/xyz</a></p>\n"_s;
    }

    void videoLinks()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, expected);
        QCOMPARE(md2html(markdown).value_or(u"<none>"_s), expected);
    }

    void othersGetNoEmbedsOrRawHtml()
    {
        // Blank lines make each of the three cases a block of its own. A refusal would give an
        // empty string, which passes the three negative checks, so the last check also proves that
        // something was rendered.
        const QString html = md2html(u"https://youtu.be/xyz\n\n<script>x()</script>\n\n[a](javascript:x())"_s,
                                     MarkdownSource::Others)
                                 .value_or(QString());
        QVERIFY(!html.contains(u"<iframe"_s));
        QVERIFY(!html.contains(u"<script"_s));
        QVERIFY(!html.contains(u"javascript:"_s));
        QVERIFY(html.contains(u"<a href=\"https://youtu.be/xyz\">"_s));
    }

    void boundsHostileText_data()
    {
        QTest::addColumn<QByteArray>("markdown");
        for (const HostileMarkdown &input : hostileMarkdown(256 * 1024))
            QTest::newRow(input.name) << input.text;
    }

    // Each renders or is refused as too complex, in bounded time and memory (the benchmark
    // bench_markdown measures both); none aborts the process. Footnote references and deep
    // quotes make the largest outputs, about sixty times their text.
    void boundsHostileText()
    {
        QFETCH(QByteArray, markdown);
        for (const MarkdownSource source : {MarkdownSource::Own, MarkdownSource::Others}) {
            const std::optional<QString> html = md2html(QString::fromUtf8(markdown), source);
            // The size counts the characters of the result against the bytes of the input: 1,000
            // bytes may give at most 63,999 characters.
            QVERIFY(!html || html->size() < 64 * markdown.size());
        }
    }

    void costlyExtensionsStayOff_data()
    {
        QTest::addColumn<QByteArray>("markdown");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<bool>("marked");
        QTest::newRow("ordinary-table") << "|a|b|\n|-|-|\n|1|\n"_ba << u"<table>"_s << true;
        QTest::newRow("padded-table-14k") << paddedTable(1000, 5000) << u"<table>"_s << false;
        QTest::newRow("padded-table-70k") << paddedTable(5000, 25000) << u"<table>"_s << false;
        QTest::newRow("wide-table") << paddedTable(20000, 0) << u"<table>"_s << false;
        QTest::newRow("ordinary-email") << "write to x@y.org"_ba << u"mailto:"_s << true;
        QTest::newRow("email-in-a-word-of-@") << repeated("a@", 65536) + " x@y.org" << u"mailto:"_s << false;
        QTest::newRow("emails-in-one-long-paragraph") << repeated("x@y.org ", 1 << 19) << u"mailto:"_s << false;
        QTest::newRow("emails-in-short-paragraphs") << repeated("x@y.org\n\n", 1 << 16) << u"mailto:"_s << true;
    }

    // A table or an email autolink that would cost the library too much stays text; the
    // rest of the document renders.
    void costlyExtensionsStayOff()
    {
        QFETCH(QByteArray, markdown);
        QFETCH(QString, mark);
        QFETCH(bool, marked);
        // The blank line closes a table or paragraph before it, so "**end**" must come out as a
        // paragraph of its own. That shows the costly part did not swallow what follows.
        const std::optional<QString> html = md2html(QString::fromUtf8(markdown + "\n\n**end**"));
        QVERIFY(html);
        QCOMPARE(html->contains(mark), marked);
        QVERIFY(html->endsWith(u"<p><strong>end</strong></p>\n"_s));
    }

    void tooComplexTextIsRefused()
    {
        // A refusal is std::nullopt and not an empty string, so a caller can tell it from a text
        // that renders to nothing.
        QVERIFY(md2html(QString::fromUtf8(repeated("*a", 1 << 20))) == std::nullopt);
        QVERIFY(md2html(QString::fromUtf8(repeated("a\n", 1 << 20))) == std::nullopt);
        // An article of ordinary prose of that size renders.
        QVERIFY(md2html(QString::fromUtf8(repeated("Some *words* of an article, and [a link](x).\n\n", 1 << 20))));
    }

    // What the builds convert is kept: a text gives what md2html() gives it for the same source,
    // however often and in whatever order it is asked for.
    void convertedMarkdownFollowsTheTextAndItsSource()
    {
        // Raw HTML and a video link both come out differently for the two sources. If the results
        // were equal, a store that ignores the source would pass unnoticed.
        const QString text = u"# Title\n\n<b>raw</b> and https://youtu.be/xyz\n"_s;
        const QString own = md2html(text, MarkdownSource::Own).value_or(QString());
        const QString others = md2html(text, MarkdownSource::Others).value_or(QString());
        QVERIFY(own != others);
        // The second round asks for texts converted before, with the sources taking turns, so a
        // kept result of one source must not be given out for the other.
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(convertedMarkdown(text, MarkdownSource::Own), own);
            QCOMPARE(convertedMarkdown(text, MarkdownSource::Others), others);
        }
        // The longer text begins with the whole earlier one; the result kept for that one must not
        // answer for it.
        const QString changed = text + u"\nmore"_s;
        QCOMPARE(convertedMarkdown(changed, MarkdownSource::Own), md2html(changed, MarkdownSource::Own));
    }

    void convertsOnManyThreadsAtOnce()
    {
        // The first use registers the library's extensions; that must be safe when it races.
        QList<QThread *> threads;
        // The workers only count. A QCOMPARE inside the lambda would return from the lambda and
        // not from the test, so the check waits until the threads have ended.
        QAtomicInt failures = 0;
        for (int i = 0; i < 8; ++i) {
            threads.append(QThread::create([&failures] {
                for (int n = 0; n < 50; ++n) {
                    if (md2html(u"| a |\n|---|\n| ~~b~~ |"_s).value_or(QString()).count(u"<del>"_s) != 1)
                        failures.ref();
                }
            }));
        }
        // The threads are started in a loop of their own, after all are made, so that their first
        // conversions overlap.
        for (QThread *thread : threads)
            thread->start();
        for (QThread *thread : threads) {
            // A QThread must have finished before it is deleted, and the lambdas hold a reference
            // to the local counter.
            thread->wait();
            delete thread;
        }
        QCOMPARE(failures.loadRelaxed(), 0);
    }
};

QTEST_GUILESS_MAIN(TestMd2Html)
#include "tst_md2html.moc"
