/*
 * Builds template sources and context values from one seeded generator, renders each source
 * against a loader holding a.html, b.html and c.html, and checks the form of every result.
 * randomExpression() supplies the parts that randomBody() nests; randomTemplate() then adds an
 * extends tag, stray delimiters and mutations, while randomValue() fills the context. All of them
 * draw from m_random, so one more or one fewer draw changes everything generated after it. A
 * render passes with output within the length limit, or with an error that has a message and a
 * line that is not negative.
 */
#include "templating/maploader.h"

#include <templating/environment.h>
#include <templating/recordadapter.h>

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Templating;
using Vorlet::Templating::Testing::MapLoader;

// Feeds the engine random template text, built from pieces of its syntax and mutated at
// random, with random contexts and a loader whose templates include and extend each other.
// Every render must end with an output or an error, never a crash or a hang; run it in the
// sanitizer build for memory faults. VORLET_RANDOM_ROUNDS sets the number of rounds.
class TestRandomTemplates final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test function and makes any warning logged during it a failure, since the
    // pattern matches every message.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }
    void randomInput();

private:
    QString randomTemplate(int pieces);
    // depth is how many more levels of tags may open; it drops by one per level, which ends the
    // recursion.
    QString randomBody(int pieces, int depth);
    QString randomExpression();
    Value randomValue(int depth);
    // The list must not be empty: bounded(n) gives 0 to n - 1, and at() needs an index that
    // exists.
    QString pick(const QStringList &list) { return list.at(m_random.bounded(list.size())); }

    // The seed is fixed so that a failing run can be repeated.
    QRandomGenerator m_random{20261219};
    int m_blocksUsed = 0; // block names are b0, b1, ... in each template, so files share them
};

// Lets templates meet a record read through an adapter as well as plain maps and lists; items may
// itself hold a nested value.
struct Note
{
    QString k;
    Value items;
};

// The key "k" is also one of the suffixes randomExpression() puts after a dot, so such lookups can
// hit a field.
static const RecordAdapter<Note>::Fields noteFields{
    {QStringLiteral("k"), [](const Note &n) -> Value { return n.k; }},
    {QStringLiteral("items"), [](const Note &n) -> Value { return n.items; }}};

// Used for expression roots, context keys, map keys and Note::k alike, so lookups often match.
// "forloop" and "block" also get context values, which compete with the names the tags use.
static const QStringList names{u"a"_s, u"b"_s, u"items"_s, u"map"_s, u"x"_s, u"forloop"_s,
                               u"block"_s, u"n"_s, u"s"_s};
static const QStringList filters{u"default:1"_s, u"capitalize"_s, u"uppercase"_s, u"lowercase"_s,
                                 u"join:','"_s, u"split"_s, u"split:'a'"_s, u"indent:3"_s,
                                 u"indent:'--',1,true"_s, u"count"_s, u"first"_s, u"last"_s,
                                 u"escape"_s};
// The three files the loader has are listed twice, so six picks in eight name one of them; the
// last two entries are absent from it.
static const QStringList files{u"a.html"_s, u"b.html"_s, u"c.html"_s, u"a.html"_s,
                               u"b.html"_s, u"c.html"_s, u"../x"_s, u"none.html"_s};

QString TestRandomTemplates::randomExpression()
{
    QString e = pick(names);
    if (m_random.bounded(3) == 0)
        e += u'.' + pick({u"0"_s, u"counter"_s, u"super"_s, u"k"_s, u"last"_s});
    // Each further filter has one chance in three: one draw in nine gets two or more, as in
    // items.0|split|first.
    while (m_random.bounded(3) == 0)
        e += u'|' + pick(filters);
    if (m_random.bounded(4) == 0)
        e += u' ' + pick({u"=="_s, u"<"_s, u"in"_s, u"not in"_s, u"and"_s, u"or"_s, u">="_s})
             + u' ' + pick({u"1"_s, u"'s'"_s, u"2.5"_s, u"none"_s, u"(n)"_s, u"-3"_s, u"x"_s});
    return e;
}

// Well-formed nesting most of the time; the mutations of randomTemplate() break it.
QString TestRandomTemplates::randomBody(int pieces, int depth)
{
    QString text;
    for (int i = 0; i < pieces; ++i) {
        // Each call draws a new body of one to three pieces, so the two branches of one tag
        // differ.
        const auto inner = [&] { return depth > 0 ? randomBody(1 + m_random.bounded(3), depth - 1) : QString(); };
        // At depth 0 only cases 0 to 5 can come up, the pieces that hold no body.
        switch (m_random.bounded(depth > 0 ? 13 : 6)) {
        case 0: text += u"{{ "_s + randomExpression() + u" }}"_s; break;
        case 1: text += u"{% include '"_s + pick(files) + u"' %}"_s; break;
        case 2: text += u"{# note #}"_s; break;
        case 3: text += pick({u"{% now 'yyyy' %}"_s, u"{{ block.super }}"_s, u"{{ n|default:s }}"_s}); break;
        case 4: text += u"{{ forloop.counter }}{% if forloop.last %}.{% endif %}"_s; break;
        case 5: text += pick({u"text "_s, u"\n"_s, u"é😀"_s, u"{ } %"_s}); break;
        case 6:
        case 7:
            // Two numbers of the thirteen lead here, to make conditions more frequent. When the
            // empty string is picked, both bodies fall into the same branch.
            text += u"{% if "_s + randomExpression() + u" %}"_s + inner()
                    + pick({QString(), u"{% elif x %}"_s, u"{% else %}"_s}) + inner() + u"{% endif %}"_s;
            break;
        case 8:
            text += u"{% for v in "_s + randomExpression() + u" %}"_s + inner()
                    + pick({QString(), u"{% empty %}"_s}) + inner() + u"{% endfor %}"_s;
            break;
        case 9:
            text += u"{% for k, v in "_s + pick(names) + u" %}"_s + inner() + u"{% endfor %}"_s;
            break;
        case 10:
        case 12:
            // The counter only grows within a template, so blocks nested in one another get
            // different names.
            text += u"{% block b"_s + QString::number(m_blocksUsed++) + u" %}"_s + inner()
                    + u"{% endblock %}"_s;
            break;
        case 11:
            text += u"{% filter "_s + pick(filters) + u" %}"_s + inner() + u"{% endfilter %}"_s;
            break;
        }
    }
    return text;
}

QString TestRandomTemplates::randomTemplate(int pieces)
{
    // Numbering from b0 again lets the blocks of a child file override those of the file it
    // extends.
    m_blocksUsed = 0;
    QString text = randomBody(pieces, 3);
    if (m_random.bounded(6) == 0) {
        // The + 1 allows the position after the last character.
        text.insert(m_random.bounded(text.size() + 1),
                    pick({u"{{"_s, u"}}"_s, u"{%"_s, u"%}"_s, u"'"_s, u"{% endif %}"_s, u"{#"_s,
                          u"{% now n %}"_s}));
    }
    // Added after the stray piece so that it stands first. c.html already begins with its own
    // extends, so there this one is a second; the picked file may also be the template itself.
    if (m_random.bounded(4) == 0)
        text.prepend(u"{% extends '"_s + pick(files) + u"' %}"_s);
    // Mutations in one template of five: drop, repeat or replace a few characters.
    for (int m = m_random.bounded(5) == 0 ? 1 + m_random.bounded(4) : 0; m > 0 && !text.isEmpty(); --m) {
        const qsizetype at = m_random.bounded(text.size());
        switch (m_random.bounded(3)) {
        case 0: text.remove(at, 1); break;
        // Doubles up to seven characters in place; mid() stops at the end of the text.
        case 1: text.insert(at, text.mid(at, m_random.bounded(8))); break;
        // Any ASCII code may come, control characters included. Like the removal above, it can cut
        // a surrogate pair of the emoji in half.
        default: text[at] = QChar(char16_t(m_random.bounded(0x80))); break;
        }
    }
    return text;
}

Value TestRandomTemplates::randomValue(int depth)
{
    // At depth 0 only the six scalar cases remain, which ends the nesting of records, lists and
    // maps.
    switch (m_random.bounded(depth > 0 ? 10 : 6)) {
    case 0: return Value();
    case 1: return m_random.bounded(2) == 0;
    // Gives -5 to 14, so negative numbers and zero occur too.
    case 2: return qint64(m_random.bounded(20)) - 5;
    case 3: return m_random.generateDouble() * 1e6;
    case 4: return pick({u""_s, u"abc"_s, u"a,b,a"_s, u"line\nline"_s, u"<&>"_s});
    case 5: return QDateTime::fromSecsSinceEpoch(m_random.bounded(1 << 30), Qt::UTC);
    case 6:
        return RecordAdapter<Note>::make(std::make_shared<const Note>(Note{pick(names), randomValue(depth - 1)}),
                                         noteFields);
    case 7:
    case 8: {
        Value::List list;
        for (int i = m_random.bounded(6); i > 0; --i)
            list.append(randomValue(depth - 1));
        return list;
    }
    default: {
        ValueMap map;
        for (int i = m_random.bounded(5); i > 0; --i)
            map.insert(pick(names), randomValue(depth - 1));
        return map;
    }
    }
}

void TestRandomTemplates::randomInput()
{
    // A value that is not a number reads as 0: no round runs, and the final check then fails
    // because 0 is not above 0.
    const int rounds = qEnvironmentVariableIsSet("VORLET_RANDOM_ROUNDS")
                           ? qEnvironmentVariableIntValue("VORLET_RANDOM_ROUNDS")
                           : 3000;
    RenderLimits limits;
    limits.maxSteps = 5'000;
    limits.maxOutputLength = 200'000;
    // With 3000 rounds the final check needs at least 151 of these, as 3000 / 20 is 150.
    int rendered = 0;
    for (int round = 0; round < rounds; ++round) {
        // New files each round; c.html always extends a.html, so inheritance is tried even when
        // randomTemplate() adds none.
        const auto loader = std::make_shared<MapLoader>(QHash<QString, QString>{
            {u"a.html"_s, randomTemplate(8)},
            {u"b.html"_s, randomTemplate(8)},
            {u"c.html"_s, u"{% extends 'a.html' %}"_s + randomTemplate(4)}});
        const Environment environment(FilterRegistry::builtIns(), loader, limits);
        ValueMap context;
        for (const QString &name : names)
            context.insert(name, randomValue(3));
        QString source = randomTemplate(1 + m_random.bounded(8));
        // This filter name is not in the list above, so one round in fifty also asks for a filter
        // the other pieces never use.
        if (m_random.bounded(50) == 0)
            source += u"{{ x|unknown }}"_s;
        const TemplateResult<QString> output = environment.renderString(source, context, u"t"_s);
        if (output) {
            ++rendered;
            QVERIFY(output->size() <= limits.maxOutputLength);
        } else {
            // The source is printed on failure, since a random template cannot be found again from
            // the round alone.
            QVERIFY2(!output.error().message.isEmpty(), qPrintable(source));
            QVERIFY(output.error().line >= 0);
        }
    }
    qInfo("%d of %d random templates rendered, the others failed cleanly", rendered, rounds);
    // The generator must reach the renderer, not only the syntax checks.
    QVERIFY2(rendered > rounds / 20, qPrintable(QString::number(rendered)));
}

QTEST_GUILESS_MAIN(TestRandomTemplates)
#include "tst_randomtemplates.moc"
