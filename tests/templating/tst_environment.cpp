/*
 * Renders small templates through Environment and compares the text or the error with tables of
 * rows. Most sources are written inline and go through renderString(); named ones come from
 * layouts() by way of a MapLoader, where include and extends need them. The tables share the one
 * context built by fixture(), so an expected value is found by looking up its name there. The
 * remaining tests cover lowered limits, the current time, the room held by a result, and one
 * environment used by many threads.
 */
#include "templating/maploader.h"

#include <templating/environment.h>
#include <templating/recordadapter.h>

#include <QtConcurrent>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Templating;
using Vorlet::Templating::Testing::MapLoader;

namespace {

// A plain struct standing for the program's own records; templates reach it through the fields
// below and not directly.
struct Article
{
    QString title;
    QStringList tags;
    QUuid id;
};

// The order of this list is the order in which a loop over a record gives its fields, as the row
// "for-record" expects. A name that is not listed reads as undefined.
const RecordAdapter<Article>::Fields articleFields{
    {u"title"_s, [](const Article &a) -> Value { return a.title; }},
    {u"tags"_s, [](const Article &a) -> Value { return a.tags; }},
    {u"id"_s, [](const Article &a) -> Value { return a.id; }}};

// The id is fixed and the same for every article, so that rows can expect its exact text.
Value article(const QString &title, QStringList tags)
{
    return RecordAdapter<Article>::make(
        std::make_shared<const Article>(
            Article{title, std::move(tags), QUuid(u"6f0d2a4e-1b2c-4d5e-8f90-a1b2c3d4e5f6"_s)}),
        articleFields);
}

// One context with a value of every kind, shared by the tables below.
ValueMap fixture()
{
    // Several values are chosen for how they print or compare. `whole` is a double without a
    // fraction, `big` and `small` need an exponent, and `map` has y before x to show that
    // insertion order is kept. The maps in `shapes` hold x in the first place, in the second, not
    // at all, and alone. Changing a value here changes the expected text of rows in more than one
    // table.
    return ValueMap{
        {u"name"_s, u"World"_s},
        {u"n"_s, 3},
        {u"zero"_s, 0},
        {u"pi"_s, 2.5},
        {u"whole"_s, 3.0},
        {u"big"_s, 1e20},
        {u"small"_s, 0.00001},
        {u"t"_s, true},
        {u"f"_s, false},
        {u"nothing"_s, nullptr},
        {u"empty"_s, u""_s},
        {u"emptyList"_s, Value::List{}},
        {u"emptyMap"_s, ValueMap{}},
        {u"items"_s, Value::List{u"a"_s, u"b"_s, u"c"_s}},
        {u"nums"_s, Value::List{1, 2, 3}},
        {u"map"_s, ValueMap{{u"y"_s, 2}, {u"x"_s, 1}}},
        {u"pairs"_s, Value::List{Value::List{u"k1"_s, u"v1"_s}, Value::List{u"k2"_s, u"v2"_s}}},
        {u"nested"_s, ValueMap{{u"list"_s, Value::List{ValueMap{{u"name"_s, u"first"_s}}}}}},
        {u"shapes"_s, Value::List{ValueMap{{u"x"_s, 1}, {u"y"_s, 2}}, ValueMap{{u"y"_s, 3}, {u"x"_s, 4}},
                                  ValueMap{{u"z"_s, 5}}, ValueMap{{u"x"_s, 6}}}},
        {u"date"_s, QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC)},
        {u"uuid"_s, QUuid(u"6f0d2a4e-1b2c-4d5e-8f90-a1b2c3d4e5f6"_s)},
        {u"article"_s, article(u"Hello"_s, {u"a"_s, u"b"_s})},
        {u"articles"_s, Value::List{article(u"One"_s, {}), article(u"Two"_s, {u"x"_s})}},
        {u"page"_s, u"blog.html"_s},
    };
}

// Parent, child and grandchild layouts for include and extends.
std::shared_ptr<const Loader> layouts()
{
    return std::make_shared<MapLoader>(QHash<QString, QString>{
        {u"base.html"_s,
         u"<title>{% block title %}Site{% endblock %}</title>"
         "{% block body %}[{% block inner %}base-inner{% endblock %}]{% endblock %}"_s},
        {u"child.html"_s,
         u"{% extends \"base.html\" %}ignored text"
         "{% block title %}{{ name }} - {{ block.super }}{% endblock %}"
         "{% block inner %}child-inner{% endblock %}"
         "{% block unused %}never{% endblock %}"_s},
        {u"grandchild.html"_s,
         u"{% extends 'child.html' %}{% block title %}GC({{ block.super }}){% endblock title %}"_s},
        {u"byname.html"_s, u"{% extends page %}"_s},
        {u"blog.html"_s, u"{% extends 'base.html' %}{% block inner %}blog{% endblock %}"_s},
        {u"item.html"_s, u"<{{ item }}:{{ forloop.counter }}:{{ name }}>"_s},
        {u"withblock.html"_s, u"{% block inner %}own{% endblock %}"_s},
        {u"includer.html"_s,
         u"{% extends 'base.html' %}{% block inner %}{% include 'withblock.html' %}{% endblock %}"_s},
        {u"self.html"_s, u"x{% include 'self.html' %}"_s},
        {u"loops-base.html"_s,
         u"{% block b %}{% for i in items %}{% for j in nums %}{% endfor %}{% endfor %}base{% endblock %}"_s},
        // Loop variables read while block.super, with loops of its own, is rendered beside them.
        {u"loops-child.html"_s,
         u"{% extends 'loops-base.html' %}{% block b %}{% for k, v in map %}"
         "{{ v|default:block.super }}{% if k != block.super %}{{ k }}{% endif %};"
         "{% endfor %}{% endblock %}"_s},
        {u"cycle-a.html"_s, u"{% extends 'cycle-b.html' %}"_s},
        {u"cycle-b.html"_s, u"{% extends 'cycle-a.html' %}"_s},
        {u"broken.html"_s, u"line one\n{% if %}"_s},
        {u"missing-include.html"_s, u"a\nb {% include 'nowhere.html' %}"_s},
    });
}

} // namespace

class TestEnvironment final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Set before each row, so a render that warns fails even when its output is right.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void renders_data();
    void renders();
    void conditions_data();
    void conditions();
    void inheritance_data();
    void inheritance();
    void errors_data();
    void errors();
    void errorText();
    void limits_data();
    void limits();
    void nowTag();
    void concurrentRenders();
    void smallOutputAfterLargeOne();
};

void TestEnvironment::renders_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");

    // Single braces and percent signs are ordinary text; it takes a pair such as {{ or {% to open
    // a tag.
    QTest::newRow("plain-text") << u"plain {text} % #"_s << u"plain {text} % #"_s;
    QTest::newRow("variable") << u"Hi {{ name }}!"_s << u"Hi World!"_s;
    // A path through something undefined ends quietly at the first missing step, however long the
    // rest is.
    QTest::newRow("undefined-is-empty") << u"[{{ missing }}][{{ missing.deep.path }}]"_s << u"[][]"_s;
    QTest::newRow("null-is-empty") << u"[{{ nothing }}][{{ none }}]"_s << u"[][]"_s;
    // A double keeps its decimal part, so 3.0 does not print as 3, and exponents have a sign and
    // at least two digits: 0.00001 becomes 1e-05.
    QTest::newRow("numbers-and-booleans")
        << u"{{ n }} {{ pi }} {{ whole }} {{ big }} {{ small }} {{ t }} {{ f }} {{ zero }}"_s
        << u"3 2.5 3.0 1e+20 1e-05 true false 0"_s;
    QTest::newRow("date") << u"{{ date }}"_s << u"2024-03-05T10:20:30Z"_s;
    // The id is printed in capitals and without braces, although the fixture gives it in small
    // letters.
    QTest::newRow("uuid") << u"{{ uuid }}"_s << u"6F0D2A4E-1B2C-4D5E-8F90-A1B2C3D4E5F6"_s;
    // Texts inside a list are quoted, unlike a text printed by itself.
    QTest::newRow("list-and-map") << u"{{ items }} {{ map }}"_s << u"['a', 'b', 'c'] {'y': 2, 'x': 1}"_s;
    // A number in a path is a list index counted from 0. Here map.x gives 1, nested.list.0.name
    // gives "first", and items.9 lies past the end of three entries and gives nothing.
    QTest::newRow("attributes") << u"{{ map.x }}{{ nested.list.0.name }}[{{ items.9 }}]"_s
                                << u"1first[]"_s;
    QTest::newRow("record-fields")
        << u"{{ article.title }} {{ article.tags|join:',' }} [{{ article.missing }}] {{ article.id }}"_s
        << u"Hello a,b [] 6F0D2A4E-1B2C-4D5E-8F90-A1B2C3D4E5F6"_s;
    // The closing braces inside a quoted text do not end the tag, so the tokenizer has to know
    // about strings before it looks for the end.
    QTest::newRow("literals") << u"{{ \"a\\\"b\" }} {{ 'x' }} {{ -4 }} {{ 1.5 }} {{ \"}}\" }}"_s
                              << u"a\"b x -4 1.5 }}"_s;
    // What is inside a comment is not parsed; the {% if %} there would otherwise be a syntax
    // error.
    QTest::newRow("comment") << u"a{# {{ x }} {% if %} #}b"_s << u"ab"_s;
    // Tags take away nothing but themselves. The line breaks after the opening and the closing tag
    // both stay, which gives the blank line at the end.
    QTest::newRow("whitespace-kept") << u"  {% if t %}\n  x\n{% endif %}\n"_s << u"  \n  x\n\n"_s;
    // Nothing is escaped unless the template asks for it with a filter.
    QTest::newRow("no-autoescape") << u"{{ '<b>&' }}"_s << u"<b>&"_s;
    // The operators give back an operand and not a boolean: `or` the first that counts as true,
    // `and` the last one when the first is true.
    QTest::newRow("or-gives-operand") << u"{{ missing or 'd' }} {{ n and name }}"_s << u"d World"_s;
    QTest::newRow("if-elif-else")
        << u"{% if f %}1{% elif n == 3 %}2{% else %}3{% endif %}{% if f %}1{% else %}3{% endif %}"_s
        << u"23"_s;
    // In the last turn counter is 3, counter0 is 2 and the item is c, then comes L for the last
    // turn and the length 3, so the piece reads "32cL/3 ".
    QTest::newRow("for-forloop")
        << u"{% for i in items %}{{ forloop.counter }}{{ forloop.counter0 }}{{ i }}"
           "{% if forloop.first %}F{% endif %}{% if forloop.last %}L{% endif %}/{{ forloop.length }} "
           "{% endfor %}"_s
        << u"10aF/3 21b/3 32cL/3 "_s;
    // Looping over an undefined value is no error; it takes the empty branch just like an empty
    // list.
    QTest::newRow("for-empty") << u"{% for i in emptyList %}x{% empty %}none{% endfor %}"
                                  "{% for i in missing %}x{% empty %}-{% endfor %}"_s
                               << u"none-"_s;
    // Two loop names receive key and value, one name receives the key.
    QTest::newRow("for-map") << u"{% for k, v in map %}{{ k }}={{ v }};{% endfor %}"
                                "{% for k in map %}{{ k }}{% endfor %}"_s
                             << u"y=2;x=1;yx"_s;
    QTest::newRow("for-pairs") << u"{% for a, b in pairs %}{{ a }}{{ b }}{% endfor %}"_s
                               << u"k1v1k2v2"_s;
    QTest::newRow("for-record") << u"{% for k, v in article %}{{ k }};{% endfor %}"_s
                                << u"title;tags;id;"_s;
    // The place of x differs from map to map, so a position remembered from one turn must not be
    // used unchecked in the next; the third map has no x and prints nothing.
    QTest::newRow("for-maps-of-other-shapes") << u"{% for m in shapes %}[{{ m.x }}]{% endfor %}"_s
                                              << u"[1][4][][6]"_s;
    QTest::newRow("for-records") << u"{% for a in articles %}{{ a.title }}{% endfor %}"_s
                                 << u"OneTwo"_s;
    // The emoji takes two UTF-16 units in a QString, yet must come out as one turn and not as two
    // halves.
    QTest::newRow("for-text") << u"{% for c in name %}{{ c }}.{% endfor %}"
                                 "{% for c in '😀é' %}[{{ c }}]{% endfor %}"_s
                              << u"W.o.r.l.d.[😀][é]"_s;
    // Once the inner loop has ended, forloop means the outer loop again: the first piece is 123
    // from the inner loop and then 1.
    QTest::newRow("for-nested-forloop")
        << u"{% for i in nums %}{% for j in items %}{{ forloop.counter }}{% endfor %}"
           "{{ forloop.counter }}|{% endfor %}"_s
        << u"1231|1232|1233|"_s;
    // The loop variable hides the context value of the same name for the length of the loop;
    // afterwards the old value is back.
    QTest::newRow("for-scope-ends") << u"{% for name in items %}{% endfor %}{{ name }}"_s
                                    << u"World"_s;
    // The filters run from left to right over the rendered body: "a<World" becomes "A<WORLD" and
    // then "A&lt;WORLD". In the other order the entity itself would be put in capitals.
    QTest::newRow("filter-tag") << u"{% filter uppercase|escape %}a<{{ name }}{% endfilter %}"_s
                                << u"A&lt;WORLD"_s;
    QTest::newRow("filter-chain-with-arguments")
        << u"{{ missing|default:name|lowercase }} {{ items|join:\", \" }}"_s << u"world a, b, c"_s;
    // The filter binds tighter than the comparison, so the count of 3 is compared with 2.
    QTest::newRow("filter-in-condition") << u"{% if items|count > 2 %}many{% endif %}"_s
                                         << u"many"_s;
    QTest::newRow("standalone-block") << u"<{% block b %}content{% endblock b %}>"_s
                                      << u"<content>"_s;
    QTest::newRow("forloop-outside-loop") << u"[{{ forloop.counter }}]"_s << u"[]"_s;
}

void TestEnvironment::renders()
{
    QFETCH(QString, source);
    QFETCH(QString, expected);
    const Environment environment;
    const TemplateResult<QString> output = environment.renderString(source, fixture(), u"t"_s);
    // error() may be read only when there is no value, hence the choice of text.
    QVERIFY2(output, qPrintable(output ? QString() : output.error().toString()));
    QCOMPARE(*output, expected);
}

void TestEnvironment::conditions_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<bool>("expected");

    QTest::newRow("and") << u"t and n"_s << true;
    QTest::newRow("and-false") << u"t and f"_s << false;
    QTest::newRow("or") << u"f or n"_s << true;
    QTest::newRow("not") << u"not f"_s << true;
    QTest::newRow("precedence-not-and") << u"not f and t"_s << true;
    // Read as t or (f and f), which is true. The next row sets the parentheses the other way and
    // gets false, so the two together fix the precedence.
    QTest::newRow("precedence-or-and") << u"t or f and f"_s << true;
    QTest::newRow("parentheses") << u"(t or f) and f"_s << false;
    // An integer and a double are compared by value, while a number and a text that looks like it,
    // two rows down, are different.
    QTest::newRow("equal-int-double") << u"n == 3.0"_s << true;
    QTest::newRow("equal-text") << u"name == \"World\""_s << true;
    QTest::newRow("equal-kinds-differ") << u"n == \"3\""_s << false;
    QTest::newRow("not-equal") << u"n != 4"_s << true;
    QTest::newRow("less") << u"pi < n"_s << true;
    QTest::newRow("greater") << u"n > 3"_s << false;
    QTest::newRow("less-equal") << u"n <= 3"_s << true;
    QTest::newRow("greater-equal") << u"pi >= 3"_s << false;
    QTest::newRow("text-order") << u"\"apple\" < \"banana\""_s << true;
    // Texts and numbers have no order. Both comparisons are false and neither is an error; the
    // same goes for an absent value in the next row.
    QTest::newRow("unordered-kinds") << u"name < 1 or name > 1"_s << false;
    QTest::newRow("absent-compared") << u"missing < 1 or missing >= 1"_s << false;
    QTest::newRow("in-text") << u"\"orl\" in name"_s << true;
    QTest::newRow("in-list") << u"2 in nums"_s << true;
    // For a map `in` looks at the keys, for a record at the field names, and for a text at its
    // parts.
    QTest::newRow("in-map") << u"\"x\" in map"_s << true;
    QTest::newRow("in-record") << u"\"title\" in article"_s << true;
    QTest::newRow("not-in") << u"\"z\" not in items"_s << true;
    QTest::newRow("in-absent") << u"1 in missing"_s << false;
    QTest::newRow("list-equality") << u"nums == nums"_s << true;
    QTest::newRow("empty-text-false") << u"empty"_s << false;
    // With `or` the result is false only if all four operands count as false, so one row checks an
    // empty list, an empty map, zero and null.
    QTest::newRow("empty-list-false") << u"emptyList or emptyMap or zero or nothing"_s << false;
    QTest::newRow("date-uuid-record-true") << u"date and uuid and article"_s << true;
}

void TestEnvironment::conditions()
{
    QFETCH(QString, condition);
    QFETCH(bool, expected);
    const Environment environment;
    // The condition is judged by the branch taken, so the rows need no knowledge of how an
    // operator's result would print.
    const TemplateResult<QString> output = environment.renderString(
        u"{% if "_s + condition + u" %}T{% else %}F{% endif %}"_s, fixture());
    QVERIFY2(output, qPrintable(output ? QString() : output.error().toString()));
    QCOMPARE(*output, expected ? u"T"_s : u"F"_s);
}

void TestEnvironment::inheritance_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("parent-alone") << u"base.html"_s << u"<title>Site</title>[base-inner]"_s;
    // The title joins the name "World" with the parent's "Site" fetched by block.super.
    QTest::newRow("child-overrides-and-super")
        << u"child.html"_s << u"<title>World - Site</title>[child-inner]"_s;
    // The grandchild has no block `inner`, so the nearest one up the chain is used, that of
    // child.html; its super is the child's title, which has already taken in "Site".
    QTest::newRow("super-through-three-levels")
        << u"grandchild.html"_s << u"<title>GC(World - Site)</title>[child-inner]"_s;
    // The parent's name is read from the context, where `page` is "blog.html", so it is not known
    // before the render.
    QTest::newRow("parent-named-by-variable") << u"byname.html"_s
                                              << u"<title>Site</title>[blog]"_s;
    // The included template has a block `inner` of its own. It must print that one, and not the
    // block of the same name that is including it, which would never end.
    QTest::newRow("included-blocks-are-own")
        << u"includer.html"_s << u"<title>Site</title>[own]"_s;
    // For y the value 2 is printed, and as "y" differs from the parent's text "base" the key
    // follows: "2y;". Reading block.super runs two loops inside the parent block, and k and v must
    // come through that unchanged.
    QTest::newRow("loop-variables-beside-super") << u"loops-child.html"_s << u"2y;1x;"_s;
}

void TestEnvironment::inheritance()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // Templates fetched by name need a loader, and passing one means naming the filters as well.
    const Environment environment(FilterRegistry::builtIns(), layouts());
    const TemplateResult<QString> output = environment.render(name, fixture());
    QVERIFY2(output, qPrintable(output ? QString() : output.error().toString()));
    QCOMPARE(*output, expected);

    // The include sees the context and the loop variables of the place it stands in.
    const TemplateResult<QString> included = environment.renderString(
        u"{% for item in items %}{% include 'item.html' %}{% endfor %}"_s, fixture());
    QVERIFY(included);
    // item.html reads the loop variable, the loop counter and a context value, so the second turn
    // gives "<b:2:World>".
    QCOMPARE(*included, u"<a:1:World><b:2:World><c:3:World>"_s);
}

void TestEnvironment::errors_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<TemplateError::Kind>("kind");
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<int>("line");

    using K = TemplateError::Kind;
    // The same name is passed to renderString() in errors(), so an error carrying it lies in the
    // source of the row itself. Lines count from 1.
    const QString t = u"t.html"_s;
    QTest::newRow("unclosed-variable") << u"a\n{{ name"_s << K::Syntax << t << 2;
    QTest::newRow("unclosed-tag") << u"a\nb\n{% if t"_s << K::Syntax << t << 3;
    QTest::newRow("unclosed-comment") << u"{# x"_s << K::Syntax << t << 1;
    QTest::newRow("unclosed-string") << u"{{ 'abc }}"_s << K::Syntax << t << 1;
    QTest::newRow("if-never-closed") << u"\n{% if t %}\n{% for i in items %}{% endfor %}"_s
                                     << K::Syntax << t << 2;
    QTest::newRow("unknown-tag") << u"ok\n{% fro i in items %}"_s << K::Syntax << t << 2;
    QTest::newRow("stray-end-tag") << u"{% endfor %}"_s << K::Syntax << t << 1;
    QTest::newRow("empty-variable") << u"{{ }}"_s << K::Syntax << t << 1;
    QTest::newRow("two-values") << u"{{ a b }}"_s << K::Syntax << t << 1;
    QTest::newRow("bad-character") << u"{{ a ; b }}"_s << K::Syntax << t << 1;
    QTest::newRow("for-without-in") << u"{% for i items %}{% endfor %}"_s << K::Syntax << t << 1;
    QTest::newRow("extends-inside-if") << u"{% if t %}{% extends 'base.html' %}{% endif %}"_s
                                       << K::Syntax << t << 1;
    QTest::newRow("two-extends") << u"{% extends 'a' %}{% extends 'b' %}"_s << K::Syntax << t << 1;
    QTest::newRow("block-twice") << u"{% block a %}{% endblock %}\n{% block a %}{% endblock %}"_s
                                 << K::Syntax << t << 2;
    QTest::newRow("endblock-other-name") << u"{% block a %}{% endblock b %}"_s << K::Syntax << t
                                         << 1;
    QTest::newRow("unknown-filter") << u"\n{{ name|shout }}"_s << K::Filter << t << 2;
    // The filter exists but refuses a number; its failure still gets the line of the tag that
    // called it.
    QTest::newRow("filter-fails") << u"\n\n{{ n|join }}"_s << K::Filter << t << 3;
    QTest::newRow("filter-too-many-arguments") << u"{{ name|uppercase:1 }}"_s << K::Filter << t << 1;
    QTest::newRow("for-over-number") << u"\n{% for i in n %}{% endfor %}"_s << K::Render << t << 2;
    // Each item is a single text and cannot be split over two names, unlike the inner lists of
    // `pairs`.
    QTest::newRow("two-names-over-flat-list") << u"{% for a, b in items %}{% endfor %}"_s
                                              << K::Render << t << 1;
    QTest::newRow("now-without-format") << u"{% now n %}"_s << K::Render << t << 1;
    QTest::newRow("include-not-text") << u"{% include n %}"_s << K::Render << t << 1;
    // The error names the template that holds the include tag and the line of that tag, neither
    // the template that could not be found nor the outermost one.
    QTest::newRow("include-missing")
        << u"{% include 'missing-include.html' %}"_s << K::TemplateNotFound
        << u"missing-include.html"_s << 2;
    // Here the loader found the template and its text is at fault, so the error points into
    // broken.html itself.
    QTest::newRow("included-syntax-error") << u"{% include 'broken.html' %}"_s << K::Syntax
                                           << u"broken.html"_s << 2;
    QTest::newRow("include-itself") << u"{% include 'self.html' %}"_s << K::LimitExceeded
                                    << u"self.html"_s << 0;
    QTest::newRow("extends-cycle") << u"{% extends 'cycle-a.html' %}"_s << K::LimitExceeded
                                   << u"cycle-a.html"_s << 0;
    // None of the 500 tags is closed, yet the kind is not Syntax: the limit on nesting has to stop
    // the parser before it reaches the end of the source. The parentheses in the next row work the
    // same way.
    QTest::newRow("tags-nested-deeply") << u"{% if t %}"_s.repeated(500) << K::LimitExceeded << t
                                        << 1;
    QTest::newRow("parentheses-nested-deeply")
        << u"{{ "_s + u"("_s.repeated(1000) + u" }}"_s << K::LimitExceeded << t << 1;
}

void TestEnvironment::errors()
{
    QFETCH(QString, source);
    QFETCH(TemplateError::Kind, kind);
    QFETCH(QString, templateName);
    QFETCH(int, line);
    const Environment environment(FilterRegistry::builtIns(), layouts());
    const TemplateResult<QString> output = environment.renderString(source, fixture(), u"t.html"_s);
    // If the render succeeds against expectation, its output is shown as the reason.
    QVERIFY2(!output, qPrintable(output.value_or(QString())));
    QCOMPARE(output.error().kind, kind);
    QCOMPARE(output.error().templateName, templateName);
    QCOMPARE(output.error().line, line);
    QVERIFY(!output.error().message.isEmpty());
}

void TestEnvironment::errorText()
{
    const Environment environment;
    const TemplateResult<QString> output =
        environment.renderString(u"ok\n{{ name|nope }}"_s, fixture(), u"blog.html"_s);
    QVERIFY(!output);
    // Fixes the whole form of the text shown to users: template name, line and message.
    QCOMPARE(output.error().toString(), u"blog.html, line 2: Unknown filter \"nope\"."_s);
    const Vorlet::Error error = output.error().toError();
    QCOMPARE(error.message, output.error().toString());

    // This environment was made without a loader, so a template asked for by name is reported as
    // not found, and the kind is carried over into the general error code.
    const TemplateResult<QString> missing = environment.render(u"index.html"_s, fixture());
    QVERIFY(!missing);
    QCOMPARE(missing.error().kind, TemplateError::Kind::TemplateNotFound);
    QCOMPARE(missing.error().toError().code, Vorlet::ErrorCode::NotFound);
    QCOMPARE(missing.error().templateName, u"index.html"_s);
}

void TestEnvironment::limits_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("fits");

    // 100 x 100 turns is within the limit of 20,000 steps below; 30 x 30 x 30 is not, nor
    // are the 2^20 includes or block.super renders of the doubling templates.
    QTest::newRow("loops-within") << u"{% for a in hundred %}{% for b in hundred %}{% endfor %}"
                                     "{% endfor %}"_s
                                  << true;
    QTest::newRow("loops-too-many")
        << u"{% for a in thirty %}{% for b in thirty %}{% for c in thirty %}{% endfor %}"
           "{% endfor %}{% endfor %}"_s
        << false;
    // The chain is 20 templates deep, so it is the doubling at each level, and not the depth, that
    // must be caught.
    QTest::newRow("includes-doubling") << u"{% include 'include0.html' %}"_s << false;
    QTest::newRow("super-doubling") << u"{% extends 'super0.html' %}"_s << false;
    // The if has an empty body and prints nothing. The joined text alone, with 99 long separators
    // between 100 values, has to run into the limit, so results inside a condition are measured
    // too.
    QTest::newRow("filter-result-too-long")
        << u"{% if hundred|join:('-'|indent:1000,'-',true) %}{% endif %}"_s << false;
    // 100 x 100 x 10 characters make 100,000, twice the length allowed.
    QTest::newRow("output-too-long")
        << u"{% for a in hundred %}{% for b in hundred %}0123456789{% endfor %}{% endfor %}"_s
        << false;
}

void TestEnvironment::limits()
{
    QFETCH(QString, source);
    QFETCH(bool, fits);
    RenderLimits limits;
    // The sizes of the rows above are reckoned against these two numbers; changing one means
    // checking which rows still fit.
    limits.maxSteps = 20'000;
    limits.maxOutputLength = 50'000;
    QHash<QString, QString> doubling;
    // Template i names template i + 1 twice, for i from 0 to 19. The two templates numbered 20,
    // added after the loop, end the chains; without them the rows would fail with a missing
    // template instead of a limit.
    for (int i = 0; i < 20; ++i) {
        const QString next = QString::number(i + 1);
        doubling.insert(u"include%1.html"_s.arg(i),
                        u"{% include 'include"_s + next + u".html' %}{% include 'include"_s + next
                            + u".html' %}"_s);
        doubling.insert(u"super%1.html"_s.arg(i),
                        u"{% extends 'super"_s + next
                            + u".html' %}{% block b %}{{ block.super }}{{ block.super }}{% endblock %}"_s);
    }
    doubling.insert(u"include20.html"_s, QString());
    // The last parent needs the block b as well, so that the topmost block.super has something to
    // stand for.
    doubling.insert(u"super20.html"_s, u"{% block b %}{% endblock %}"_s);
    const Environment environment(FilterRegistry::builtIns(), std::make_shared<MapLoader>(doubling),
                                  limits);
    Value::List hundred, thirty;
    for (int i = 0; i < 100; ++i)
        hundred.append(i);
    thirty = hundred.mid(0, 30);
    const ValueMap context{{u"hundred"_s, hundred}, {u"thirty"_s, thirty}};
    const TemplateResult<QString> output = environment.renderString(source, context);
    QCOMPARE(bool(output), fits);
    if (!fits)
        QCOMPARE(output.error().kind, TemplateError::Kind::LimitExceeded);
}

void TestEnvironment::nowTag()
{
    const Environment environment;
    // The day is taken before and after the render, and either may match, so the test holds when
    // midnight falls between.
    const QString before = QDateTime::currentDateTime().toString(u"yyyy-MM-dd"_s);
    const TemplateResult<QString> output =
        environment.renderString(u"{% now \"yyyy-MM-dd\" %}"_s, {});
    QVERIFY(output);
    QVERIFY(*output == before
            || *output == QDateTime::currentDateTime().toString(u"yyyy-MM-dd"_s));
    // Within the same second, another format gives its own text, and milliseconds move on.
    const TemplateResult<QString> year = environment.renderString(u"{% now \"yyyy\" %}"_s, {});
    QVERIFY(year);
    // Four characters show that the format of this tag was used, and not the text of the earlier
    // render.
    QCOMPARE(year->size(), 4);
    const TemplateResult<QString> first = environment.renderString(u"{% now \"ss.zzz\" %}"_s, {});
    // After at least 5 ms the milliseconds must differ; equal texts would mean that the time of
    // the first render had been kept.
    QTest::qWait(5);
    const TemplateResult<QString> second = environment.renderString(u"{% now \"ss.zzz\" %}"_s, {});
    QVERIFY(first && second);
    QVERIFY(*first != *second);
}

// A render makes room ahead for as much as the template wrote last time; a page that turns out
// much shorter must not keep that room while it is held.
void TestEnvironment::smallOutputAfterLargeOne()
{
    // Both renders must use the same environment and the same template name, since the size of the
    // last output is remembered between them.
    const Environment environment(
        FilterRegistry::builtIns(),
        std::make_shared<MapLoader>(QHash<QString, QString>{
            {u"list.html"_s, u"{% for i in items %}<li>{{ i }}</li>{% endfor %}"_s}}));
    Value::List many;
    // Each entry adds nine characters of markup to its digits, so the output comes to well over a
    // million characters, far above the bound checked below.
    for (int i = 0; i < 100'000; ++i)
        many.append(i);
    const TemplateResult<QString> large =
        environment.render(u"list.html"_s, ValueMap{{u"items"_s, many}});
    QVERIFY(large && large->size() > 500'000);
    const TemplateResult<QString> small =
        environment.render(u"list.html"_s, ValueMap{{u"items"_s, Value::List{1, 2}}});
    QVERIFY(small);
    QCOMPARE(*small, u"<li>1</li><li>2</li>"_s);
    // The text itself has 20 characters. The capacity is what the string really holds in memory,
    // and it must not be near the size of the first output.
    QVERIFY2(small->capacity() < 10'000, qPrintable(QString::number(small->capacity())));
}

void TestEnvironment::concurrentRenders()
{
    // One environment, its cache empty at the start, rendered from many threads at once.
    const Environment environment(FilterRegistry::builtIns(), layouts());
    const ValueMap context = fixture();
    // The 64 values are not used; their number sets how many runs there are.
    QList<int> runs(64);
    // The call returns when all runs are done, so the lambda may refer to the local environment
    // and context. Both are const and shared without a lock here.
    const QList<QString> outputs = QtConcurrent::blockingMapped(runs, [&](int) {
        QString all;
        // The three templates share parents, so different threads need child.html and base.html at
        // the same time.
        for (const QString &name : {u"grandchild.html"_s, u"child.html"_s, u"includer.html"_s})
            all += environment.render(name, context).value_or(u"failed"_s);
        return all;
    });
    for (const QString &output : outputs)
        QCOMPARE(output, u"<title>GC(World - Site)</title>[child-inner]"
                         "<title>World - Site</title>[child-inner]<title>Site</title>[own]"_s);
}

QTEST_GUILESS_MAIN(TestEnvironment)
#include "tst_environment.moc"
