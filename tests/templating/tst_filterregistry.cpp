/*
 * Renders small templates to check the built-in filters, filters that a program registers itself,
 * and the limits on what filters and tags may produce. Tables pair a template source with its
 * expected output or failure, and most tests go through one helper that supplies the same values
 * and template name. Tests with their own filters start from the built-in set, add to it, and only
 * then move it into the const registry that an environment takes.
 */
#include <templating/environment.h>

#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Templating;

// There is no "missing" key, so templates use that name for an absent value. The keys of "map" are
// not in alphabetical order, which lets join and last show that insertion order is kept.
static ValueMap context()
{
    return ValueMap{
        {u"text"_s, u"hello wORLD"_s},
        {u"empty"_s, u""_s},
        {u"n"_s, 42},
        {u"items"_s, Value::List{u"a"_s, 1, 2.5}},
        {u"noItems"_s, Value::List{}},
        {u"map"_s, ValueMap{{u"k"_s, 1}, {u"j"_s, 2}}},
        {u"lines"_s, u"one\ntwo\n\nthree\n"_s},
        {u"html"_s, u"<a href=\"x\">Tom & 'Jerry'</a>"_s},
        {u"csv"_s, u"a,b,,c"_s},
        {u"emoji"_s, u"😀☕é"_s},
    };
}

// The fixed name t.html appears in error texts, which some tests compare in full.
static TemplateResult<QString> render(const Environment &environment, const QString &source)
{
    return environment.renderString(source, context(), u"t.html"_s);
}

class TestFilterRegistry final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void builtIns_data();
    void builtIns();
    void failures_data();
    void failures();
    void laterRegistrationWins();
    void programFiltersGetValuesAndArguments();
    void boundedBeforeBuilding_data();
    void boundedBeforeBuilding();
    void allocationFailureIsTemplateError();
};

void TestFilterRegistry::builtIns_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");

    QTest::newRow("default-absent") << u"{{ missing|default:'x' }}"_s << u"x"_s;
    // Empty text counts as absent for default, and the argument is a variable here, so the result
    // is the 42 stored in n.
    QTest::newRow("default-empty-text") << u"{{ empty|default:n }}"_s << u"42"_s;
    // Zero is a value and not an absence, so default leaves it alone.
    QTest::newRow("default-kept") << u"{{ text|default:'x' }} {{ 0|default:1 }}"_s
                                  << u"hello wORLD 0"_s;
    // Capitalize also lowers the rest of the text, turning "wORLD" into "world"; a number passes
    // through as its text.
    QTest::newRow("capitalize") << u"{{ text|capitalize }} {{ n|capitalize }}"_s
                                << u"Hello world 42"_s;
    QTest::newRow("uppercase-lowercase") << u"{{ text|uppercase }} {{ text|lowercase }}"_s
                                         << u"HELLO WORLD hello world"_s;
    QTest::newRow("text-filters-keep-absent") << u"[{{ missing|uppercase|capitalize|escape }}]"_s
                                              << u"[]"_s;
    // Without an argument the items are joined with nothing between them, and a map contributes
    // its keys, not its values.
    QTest::newRow("join") << u"{{ items|join:', ' }}|{{ items|join }}|{{ map|join:'+' }}"_s
                          << u"a, 1, 2.5|a12.5|k+j"_s;
    // The empty part between the two commas of "a,b,,c" is kept, which gives four parts and the
    // double slash after joining again.
    QTest::newRow("split") << u"{{ csv|split:','|count }} {{ text|split|last }} {{ csv|split:','|join:'/' }}"_s
                           << u"4 wORLD a/b//c"_s;
    // By default the first line is left as it is, later lines get four spaces, and blank lines
    // stay empty.
    QTest::newRow("indent-default") << u"{{ lines|indent }}"_s << u"one\n    two\n\n    three\n"_s;
    // The arguments are the width, the fill character and whether the first line is indented as
    // well.
    QTest::newRow("indent-width-character-first") << u"{{ lines|indent:2,'-',true }}"_s
                                                  << u"--one\n--two\n\n--three\n"_s;
    QTest::newRow("indent-text-width") << u"{{ lines|indent:'> ' }}"_s
                                       << u"one\n> two\n\n> three\n"_s;
    // Counts list items, map keys and characters of a text; an absent value counts as 0, whereas a
    // number is an error, as failures_data shows.
    QTest::newRow("count") << u"{{ items|count }} {{ map|count }} {{ text|count }} {{ missing|count }}"_s
                           << u"3 2 11 0"_s;
    QTest::newRow("first-last") << u"{{ items|first }} {{ items|last }} {{ text|first }} {{ map|last }}"_s
                                << u"a 2.5 h j"_s;
    // The first emoji takes two UTF-16 units, so working on QChar would count 4 and cut it in
    // half.
    QTest::newRow("code-points") << u"{{ emoji|count }} {{ emoji|first }} {{ emoji|last }}"_s
                                 << u"3 😀 é"_s;
    // An empty list or text has no first or last element; the result prints as nothing and is not
    // an error.
    QTest::newRow("first-of-empty") << u"[{{ noItems|first }}{{ empty|last }}]"_s << u"[]"_s;
    // Each special character is replaced once: the ampersands of the new entities are not escaped
    // again.
    QTest::newRow("escape") << u"{{ html|escape }}"_s
                            << u"&lt;a href=&#34;x&#34;&gt;Tom &amp; &#39;Jerry&#39;&lt;/a&gt;"_s;
}

void TestFilterRegistry::builtIns()
{
    QFETCH(QString, source);
    QFETCH(QString, expected);
    const Environment environment;
    const TemplateResult<QString> output = render(environment, source);
    QVERIFY2(output, qPrintable(output ? QString() : output.error().toString()));
    QCOMPARE(*output, expected);
}

void TestFilterRegistry::failures_data()
{
    QTest::addColumn<QString>("source");

    QTest::newRow("default-without-argument") << u"{{ missing|default }}"_s;
    QTest::newRow("join-number") << u"{{ n|join:',' }}"_s;
    QTest::newRow("split-list") << u"{{ items|split }}"_s;
    // An empty separator is refused rather than splitting the text into its characters.
    QTest::newRow("split-empty-separator") << u"{{ text|split:'' }}"_s;
    QTest::newRow("indent-negative") << u"{{ text|indent:-1 }}"_s;
    // A width this large is reported as a bad argument, with the kind Filter and not
    // LimitExceeded.
    QTest::newRow("indent-huge") << u"{{ text|indent:100000 }}"_s;
    QTest::newRow("count-number") << u"{{ n|count }}"_s;
    QTest::newRow("first-number") << u"{{ n|first }}"_s;
    QTest::newRow("uppercase-list") << u"{{ items|uppercase }}"_s;
    QTest::newRow("escape-with-argument") << u"{{ text|escape:1 }}"_s;
}

void TestFilterRegistry::failures()
{
    QFETCH(QString, source);
    const Environment environment;
    const TemplateResult<QString> output = render(environment, source);
    QVERIFY(!output);
    QCOMPARE(output.error().kind, TemplateError::Kind::Filter);
    QCOMPARE(output.error().line, 1);
    // Only the common start of the message is checked, so the wording after the filter's name can
    // differ per filter.
    QVERIFY2(output.error().message.startsWith(u"The filter \""_s), qPrintable(output.error().message));
}

void TestFilterRegistry::laterRegistrationWins()
{
    FilterRegistry registry = FilterRegistry::withBuiltIns();
    // Adding a name that exists already replaces that filter, so the output starts with "own:" and
    // not with escaped text.
    registry.add(u"escape"_s, [](const Value &value, const QList<Value> &) -> FilterResult {
        return Value(u"own:"_s + value.toString());
    });
    const Environment program(std::make_shared<const FilterRegistry>(std::move(registry)));
    QCOMPARE(render(program, u"{{ text|escape }}"_s).value_or(QString()), u"own:hello wORLD"_s);

    // The shared built-ins are not changed by a program's registry.
    const Environment plain;
    QCOMPARE(render(plain, u"{{ '<'|escape }}"_s).value_or(QString()), u"&lt;"_s);

    // An environment without filters knows none, not even the built-in ones.
    const Environment bare(std::make_shared<const FilterRegistry>());
    QCOMPARE(render(bare, u"{{ text|uppercase }}"_s).error().kind, TemplateError::Kind::Filter);
}

void TestFilterRegistry::programFiltersGetValuesAndArguments()
{
    FilterRegistry registry = FilterRegistry::withBuiltIns();
    registry.add(u"describe"_s, [](const Value &value, const QList<Value> &arguments) -> FilterResult {
        // Writes the kind number of the value, then kind=text for each argument. The expected text
        // below therefore fixes the numbers of Value's kinds: null 0, integer 2, floating point 3,
        // text 4.
        QStringList parts{QString::number(int(value.kind()))};
        for (const Value &argument : arguments)
            parts.append(QString::number(int(argument.kind())) + u'=' + argument.toString());
        return Value(parts.join(u' '));
    });
    registry.add(u"refuse"_s, [](const Value &, const QList<Value> &) -> FilterResult {
        // The filter supplies only the end of the sentence; its name, the template and the line
        // are put in front, as the full text below shows.
        return tl::unexpected(u"does not like this."_s);
    });
    const Environment environment(std::make_shared<const FilterRegistry>(std::move(registry)));

    // Absent values arrive as null; arguments are evaluated, variables included.
    QCOMPARE(render(environment, u"{{ missing|describe:n,'s',1.5,missing }}"_s).value_or(QString()),
             u"0 2=42 4=s 3=1.5 0="_s);
    const TemplateResult<QString> refused = render(environment, u"\n{{ n|refuse }}"_s);
    QVERIFY(!refused);
    QCOMPARE(refused.error().toString(), u"t.html, line 2: The filter \"refuse\" does not like this."_s);
}

void TestFilterRegistry::boundedBeforeBuilding_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("smallLimits"); // 50,000 characters and 1,000 steps, else the defaults
    QTest::addColumn<TemplateError::Kind>("kind");
    using K = TemplateError::Kind;
    const QString wide = u"x"_s.repeated(150'000);

    // A 300 KB template whose result would be 11 thousand million characters.
    QTest::newRow("indent-text-width")
        << u"{% filter indent:'"_s + wide + u"' %}"_s + u"a\n"_s.repeated(75'000) + u"{% endfilter %}"_s
        << false << K::LimitExceeded;
    // The fill is 300,000 characters long, so a width of 1,000 asks for 300 million characters per
    // indent.
    QTest::newRow("indent-wide-character") << u"{{ text|indent:1000,'"_s + wide + wide + u"' }}"_s
                                           << false << K::LimitExceeded;
    // The 2,000 items need 1,999 separators of 150,000 characters, about 300 million, which is
    // past even the default limit.
    QTest::newRow("join-wide-separator") << u"{{ many|join:'"_s + wide + u"' }}"_s << false << K::LimitExceeded;
    QTest::newRow("join-many-items") << u"{{ many|join:'"_s + u"y"_s.repeated(30'000) + u"' }}"_s
                                     << true << K::LimitExceeded;
    // The joined text has under 9,000 characters and fits the output limit; it is the 2,000 parts
    // that exceed the 1,000 steps.
    QTest::newRow("split-more-parts-than-steps") << u"{{ many|join:','|split:','|count }}"_s << true
                                                 << K::LimitExceeded;
    // Each of the 10,001 ampersands becomes five characters, 50,005 in all and just past the limit
    // of 50,000.
    QTest::newRow("escape-past-the-output") << u"{{ amps|escape }}"_s << true << K::LimitExceeded;
    // Quadratic in the pattern's length when formatted.
    QTest::newRow("now-long-pattern") << u"{% now '"_s + u"yyyy"_s.repeated(100'000) + u"' %}"_s
                                      << false << K::LimitExceeded;
    // The body is empty and prints nothing, so only the steps for 10,001 characters can stop this
    // loop.
    QTest::newRow("loop-over-long-text") << u"{% for c in amps %}{% endfor %}"_s << true
                                         << K::LimitExceeded;
    // What a filter tag holds while its body renders counts with the output around it.
    QTest::newRow("captured-body-counts") << u"x"_s.repeated(30'000) + u"{% filter count %}"_s
                                                 + u"y"_s.repeated(30'000) + u"{% endfilter %}"_s
                                          << true << K::LimitExceeded;
}

// A filter or tag counts what it would make before it makes it: each of these fails at once
// instead of allocating gigabytes or working for minutes.
void TestFilterRegistry::boundedBeforeBuilding()
{
    QFETCH(QString, source);
    QFETCH(bool, smallLimits);
    QFETCH(TemplateError::Kind, kind);
    RenderLimits limits;
    if (smallLimits) {
        limits.maxOutputLength = 50'000;
        limits.maxSteps = 1'000;
    }
    const Environment environment(FilterRegistry::builtIns(), nullptr, limits);
    Value::List many;
    for (int i = 0; i < 2'000; ++i)
        many.append(i);
    ValueMap values = context();
    values.insert(u"many"_s, many);
    // One more than 10,000, so that the escaped text passes 50,000 characters while the unescaped
    // text stays far below.
    values.insert(u"amps"_s, u"&"_s.repeated(10'001));
    const TemplateResult<QString> output = environment.renderString(source, values, u"t.html"_s);
    QVERIFY(!output);
    QCOMPARE(output.error().kind, kind);
    // The kind alone is not enough, because a failed allocation is reported as LimitExceeded too.
    // These words show that a count stopped the work before memory ran out.
    static const QRegularExpression limitWords(u"longer than|more parts|too often|too long"_s);
    QVERIFY2(output.error().message.contains(limitWords), qPrintable(output.error().message));
}

// Throws the exception directly instead of using up memory. The environment has to catch it and
// return an ordinary error that names the filter and its line.
void TestFilterRegistry::allocationFailureIsTemplateError()
{
    FilterRegistry registry = FilterRegistry::withBuiltIns();
    registry.add(u"exhaust"_s, [](const Value &, const QList<Value> &) -> FilterResult {
        throw std::bad_alloc();
    });
    const Environment environment(std::make_shared<const FilterRegistry>(std::move(registry)));
    const TemplateResult<QString> output = render(environment, u"a\n{{ text|exhaust }}"_s);
    QVERIFY(!output);
    QCOMPARE(output.error().kind, TemplateError::Kind::LimitExceeded);
    QCOMPARE(output.error().toString(), u"t.html, line 2: The filter \"exhaust\" ran out of memory."_s);
}

QTEST_GUILESS_MAIN(TestFilterRegistry)
#include "tst_filterregistry.moc"
