/*
 * Feeds generated input to the Markdown conversion and to the template filters, and checks the
 * outcome of each call. Both tests draw from one seeded generator through small helpers that build
 * table rows, whole texts and nested values. Each loop ends at its round count or its time budget,
 * then requires a minimum share of successes, so a run in which nearly everything is refused does
 * not pass.
 */
#include <render/md2html.h>
#include <render/templatefilterextension.h>
#include <templating/environment.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>
#include <QUuid>

using namespace Qt::StringLiterals;
using namespace Vorlet::Render;
using namespace Vorlet::Templating;

// Random Markdown (tables above all) through the conversion, and random values and arguments
// through every filter the page renderers offer. Each call ends with a result or a clean
// failure, never a crash or a hang; run it in the sanitizer build for memory faults. Each part
// stops after VORLET_RANDOM_ROUNDS rounds (default 2,000; ten times that for the filters) or 20 seconds, whichever is first.
class TestRandomInput final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test drops this setting when a test function ends, so it is made in init(), which runs
    // before each one, and not once in initTestCase().
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }
    void markdown();
    void filters();

private:
    // bounded() excludes its upper limit, so the index stays inside the list; the list must not be
    // empty.
    QString pick(const QStringList &list) { return list.at(m_random.bounded(list.size())); }
    QString randomTableRow(int cells);
    QString randomMarkdown();
    Value randomValue(int depth);

    static int rounds()
    {
        // A value that is not a number reads as 0: no round runs, and the closing check fails on 0
        // > 0.
        return qEnvironmentVariableIsSet("VORLET_RANDOM_ROUNDS") ? qEnvironmentVariableIntValue("VORLET_RANDOM_ROUNDS")
                                                                 : 2'000;
    }
    // Looked at between rounds only, so a call that has started is not cut short.
    static constexpr qint64 timeBudgetMs = 20'000;

    // The fixed seed repeats the sequence from run to run. Both tests share it, so the values
    // filters() gets depend on how many rounds markdown() ran before it.
    QRandomGenerator m_random{20261219};
};

// The leading pipe is optional and each cell ends with one. Cells that hold an escaped pipe or a
// pipe in a code span test whether it is taken for a separator.
QString TestRandomInput::randomTableRow(int cells)
{
    QString row = m_random.bounded(2) ? u"|"_s : QString();
    for (int i = 0; i < cells; ++i)
        row += pick({u" a "_s, u"-"_s, u":-:"_s, u"**b**"_s, u"\\|"_s, u""_s, u"`c|d`"_s, u"---"_s}) + u'|';
    return row + u'\n';
}

QString TestRandomInput::randomMarkdown()
{
    static const QStringList pieces{
        u"*"_s, u"_"_s, u"~~"_s, u"["_s, u"]"_s, u"]("_s, u")"_s, u"!["_s, u"`"_s, u"```\n"_s, u"> "_s,
        u"- "_s, u"1. "_s, u"- [ ] "_s, u"- [x] "_s, u"[^1]"_s, u"\n[^1]: note\n"_s, u"<div>"_s, u"</div>"_s,
        u"<!--"_s, u"-->"_s, u"&amp;"_s, u"&#"_s, u"\\"_s, u"www.example.org"_s, u"https://a.b/c"_s,
        u"x@y.org"_s, u"a@"_s, u"https://youtu.be/abc&t=1"_s, u"# "_s, u"\n"_s, u"\n\n"_s, u"    "_s,
        u"word "_s, u"é😀 "_s, u"|"_s, u"---\n"_s, u"[a]: /b\n"_s, u"[a]"_s, QString(QChar(0xD800)),
        QString(QChar(0)), u"\t"_s, u"\r\n"_s};
    QString text;
    // Mostly 1 to 60 parts, and up to 400 in one text out of ten.
    const int parts = 1 + m_random.bounded(m_random.bounded(10) == 0 ? 400 : 60);
    for (int i = 0; i < parts; ++i) {
        switch (m_random.bounded(8)) {
        case 0: { // a table: header, delimiter row and rows of any width
            const int columns = 1 + m_random.bounded(m_random.bounded(8) == 0 ? 400 : 6);
            // The replacements touch only the second row, turning most letter cells into dashes.
            // One time in three that row is asked for one cell more than the header, so the widths
            // disagree.
            text += u"\n"_s + randomTableRow(columns) + randomTableRow(m_random.bounded(3) ? columns : columns + 1)
                        .replace(u" a "_s, u"-"_s).replace(u"**b**"_s, u":-"_s);
            // Body rows hold 1 to columns + 2 cells: under a header of 3 they run from 1 to 5,
            // both short and overlong. About a third are a bare "a" without any pipe.
            for (int r = m_random.bounded(m_random.bounded(8) == 0 ? 300 : 6); r > 0; --r)
                text += m_random.bounded(3) ? randomTableRow(1 + m_random.bounded(columns + 2)) : u"a\n"_s;
            break;
        }
        case 1: // a run of one piece
            // Long runs, up to 5,000 copies in one case out of six, bring out deep nesting and
            // slow backtracking.
            text += pick(pieces).repeated(1 + m_random.bounded(m_random.bounded(6) == 0 ? 5'000 : 20));
            break;
        default:
            text += pick(pieces);
        }
    }
    return text;
}

void TestRandomInput::markdown()
{
    QElapsedTimer timer;
    timer.start();
    int rendered = 0, round = 0;
    for (; round < rounds() && timer.elapsed() < timeBudgetMs; ++round) {
        const QString text = randomMarkdown();
        const MarkdownSource source = round % 2 ? MarkdownSource::Own : MarkdownSource::Others;
        const std::optional<QString> html = md2html(text, source);
        if (html) {
            ++rendered;
            // The pieces include a raw div tag, which must not come through unescaped in text from
            // others; for own text this is not checked.
            if (source == MarkdownSource::Others)
                QVERIFY2(!html->contains(u"<div>"_s), qPrintable(text.left(200)));
        }
    }
    qInfo("%d of %d random texts rendered in %lld ms", rendered, round, timer.elapsed());
    QVERIFY(rendered > round / 2);
}

Value TestRandomInput::randomValue(int depth)
{
    // At depth 0 the draw stops at 8, leaving out lists and maps, which ends the recursion.
    switch (m_random.bounded(depth > 0 ? 11 : 9)) {
    case 0: return Value();
    case 1: return m_random.bounded(2) == 0;
    case 2: return qint64(m_random.generate64());
    case 3: return qint64(m_random.bounded(100'000)) - 50'000;
    // Gives zero, NaN or a negative number down to about -1.5e19, which is beyond the range of
    // qint64.
    case 4: return pick({u"0"_s, u"-1.5"_s, u"nan"_s}).toDouble() * m_random.generateDouble() * 1e19;
    // Spans 2^44 milliseconds either side of 1970, roughly 557 years each way.
    case 5: return QDateTime::fromMSecsSinceEpoch(qint64(m_random.generate64() % (1LL << 45)) - (1LL << 44), Qt::UTC);
    case 6: return QUuid::createUuid();
    case 7:
    case 8: {
        QString text;
        for (int i = m_random.bounded(12); i > 0; --i)
            text += pick({u"<img src=\"a.png\">"_s, u"<p>x</p>"_s, u"\n"_s, u"&"_s, u"'\"<>"_s, u"é😀"_s,
                          u"\u2028"_s, QString(QChar(0xDC00)), QString(QChar(1)), u"*a* "_s, u"|a|\n|-|\n"_s,
                          u"yyyy-MM-dd"_s, u" "_s, u","_s, u"<img>"_s, u"<script>"_s});
        return text;
    }
    case 9: {
        Value::List list;
        for (int i = m_random.bounded(5); i > 0; --i)
            list.append(randomValue(depth - 1));
        return list;
    }
    default: {
        ValueMap map;
        for (int i = m_random.bounded(4); i > 0; --i)
            map.insert(pick({u"a"_s, u"b"_s, u"c"_s}), randomValue(depth - 1));
        return map;
    }
    }
}

void TestRandomInput::filters()
{
    RenderLimits limits;
    limits.maxOutputLength = 100'000;
    limits.maxSteps = 10'000;
    const Environment environment(templateFilterExtension(), nullptr, limits);
    QStringList names = templateFilterExtension()->names();
    // Sorted so that a given round meets the same filter whatever order names() returns.
    names.sort();
    QElapsedTimer timer;
    timer.start();
    int rendered = 0, round = 0;
    for (; round < 10 * rounds() && timer.elapsed() < timeBudgetMs; ++round) {
        const QString &name = names.at(round % names.size());
        ValueMap context{{u"v"_s, randomValue(2)}};
        QStringList arguments;
        // Arguments are passed as context variables, so any value can be used without quoting.
        // With i starting at 2 the call becomes "v|name:a2,a1".
        for (int i = m_random.bounded(4); i > 0; --i) {
            const QString argument = u"a"_s + QString::number(i);
            context.insert(argument, randomValue(1));
            arguments.append(argument);
        }
        QString call = u"v|"_s + name + (arguments.isEmpty() ? QString() : u':' + arguments.join(u','));
        if (m_random.bounded(4) == 0) // a second filter on the first one's result
            call += u'|' + names.at(m_random.bounded(names.size()));
        // The filter runs twice, in the expression with its arguments and as a block without them;
        // a failure in either fails the whole render.
        const TemplateResult<QString> output =
            environment.renderString(u"{{ "_s + call + u" }}{% filter "_s + name + u" %}{{ v }}{% endfilter %}"_s, context);
        if (output)
            ++rendered;
        else
            QVERIFY2(!output.error().message.isEmpty(), qPrintable(call));
    }
    qInfo("%d of %d random filter calls rendered in %lld ms", rendered, round, timer.elapsed());
    // Failures are expected with random arguments, so a quarter is enough: 20,000 rounds need at
    // least 5,001 renders.
    QVERIFY(rendered > round / 4);
}

QTEST_GUILESS_MAIN(TestRandomInput)
#include "tst_randominput.moc"
