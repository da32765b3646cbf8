/*
 * Implements the filters that templates use to change a value, and registers them under their
 * template names. Each filter gets a value and its arguments and gives back either a new value or
 * a failure with a message. Wrappers check the number of arguments, and for plain text filters
 * also the kind of value, before the filter itself runs. Escape, join and indent work out the
 * length of their result and ask FilterBudget before they build it, and split does so with its
 * number of parts, so these four rely on the budget that a render sets up around them.
 */
#include "builtinfilters.h"

#include "filterbudget.h"
#include "filterregistry.h"
#include "record.h"
#include "valuemap.h"

#include <algorithm>
#include <bit>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace Vorlet::Templating {

static tl::unexpected<QString> filterFailure(QString message)
{
    return tl::unexpected<QString>(std::move(message));
}

static FilterResult tooLong()
{
    return filterFailure(u"would make a text longer than the render may make."_s);
}

static bool isCollection(const Value &value)
{
    const Value::Kind kind = value.kind();
    return kind == Value::Kind::List || kind == Value::Kind::Map || kind == Value::Kind::Record;
}

// Wraps a filter with a check of its number of arguments.
static Filter withArity(int minimum, int maximum, Filter filter)
{
    // Captures by value, because the returned filter outlives this call and references to the
    // parameters would dangle. A filter wrapped here may read its first `minimum` arguments
    // without checking the list.
    return [=](const Value &value, const QList<Value> &arguments) -> FilterResult {
        if (arguments.size() < minimum)
            return filterFailure(minimum == 1 ? u"needs an argument."_s
                                              : u"needs %1 arguments."_s.arg(minimum));
        if (arguments.size() > maximum)
            return filterFailure(maximum == 0 ? u"takes no argument."_s
                                              : u"takes at most %1 arguments."_s.arg(maximum));
        return filter(value, arguments);
    };
}

// A filter on text: null stays null, a scalar is taken as its text, a collection is refused.
static Filter onText(QString (*transform)(const QString &))
{
    return withArity(0, 0, [transform](const Value &value, const QList<Value> &) -> FilterResult {
        if (value.isNull())
            return Value();
        if (isCollection(value))
            return filterFailure(u"needs text."_s);
        if (const QString *text = value.string())
            return Value(transform(*text));
        // A scalar that is not text comes out as text: its kind is not kept.
        return Value(transform(value.toString()));
    });
}

static QString capitalize(const QString &text)
{
    // Lowers the whole rest, not just the first word: "hELLO wORLD" becomes "Hello world". Empty
    // text stays empty, as left and mid accept it.
    return text.left(1).toUpper() + text.mid(1).toLower();
}

// The case mapping of ASCII text without Unicode's tables (the common case), else Qt's: the
// same result either way. Text that the mapping leaves alone is shared, not copied.
template<char16_t From, char16_t To>
static QString mapAsciiCase(const QString &text, QString (QString::*unicode)() const &)
{
    bool changes = false;
    for (const QChar c : text) {
        // One character outside ASCII hands the whole text to Qt, whatever came before it. Such a
        // mapping can change the length ("ß" becomes "SS"), which the buffer of equal size below
        // could not hold.
        if (c.unicode() >= 0x80)
            return (text.*unicode)();
        changes = changes || (c.unicode() >= From && c.unicode() <= From + 25);
    }
    if (!changes)
        return text;
    // The buffer starts uninitialized, so the loop has to write every one of its units, changed or
    // not.
    QString out(text.size(), Qt::Uninitialized);
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    for (const QChar c : text) {
        // Shifts by the distance between the two alphabets: for upper, 'c' is 99 - 97 + 65 = 67,
        // which is 'C'.
        const char16_t u = c.unicode();
        *to++ = u >= From && u <= From + 25 ? char16_t(u - From + To) : u;
    }
    return out;
}

static QString upper(const QString &text)
{
    return mapAsciiCase<u'a', u'A'>(text, &QString::toUpper);
}

static QString lower(const QString &text)
{
    return mapAsciiCase<u'A', u'a'>(text, &QString::toLower);
}

// The entity of each character that HTML escaping replaces, by code unit; empty for others.
static QStringView htmlEntity(char16_t c)
{
    // The views point into string literals, which live as long as the program, so they can be
    // returned. The sizes leave out the terminating null.
    switch (c) {
    case u'&': return QStringView(u"&amp;", 5);
    case u'<': return QStringView(u"&lt;", 4);
    case u'>': return QStringView(u"&gt;", 4);
    case u'"': return QStringView(u"&#34;", 5);
    case u'\'': return QStringView(u"&#39;", 5);
    default: return {};
    }
}

static bool needsEntity(char16_t c)
{
    // One bit for each character code. The highest is '>' with 62, so all fit in 64 bits, and c <
    // 64 has to be tested first because a shift by 64 or more is undefined. The same five
    // characters stand in htmlEntity and in the SSE2 comparison of firstEntity: a character found
    // there without an entity would vanish from the escaped text.
    constexpr quint64 entities = quint64(1) << u'"' | quint64(1) << u'&' | quint64(1) << u'\''
                                 | quint64(1) << u'<' | quint64(1) << u'>';
    return c < 64 && (entities >> c) & 1;
}

// The first character of [from, end) that HTML escaping replaces, or end. Eight at a time
// where the processor has SSE2 (every x86-64 one).
static const char16_t *firstEntity(const char16_t *from, const char16_t *end)
{
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi16(u'"'), ampersand = _mm_set1_epi16(u'&'),
                  apostrophe = _mm_set1_epi16(u'\''), less = _mm_set1_epi16(u'<'),
                  greater = _mm_set1_epi16(u'>');
    // Only full groups of eight are loaded, so nothing is read beyond end.
    for (; end - from >= 8; from += 8) {
        // The unaligned load is needed because escapeHtml resumes the search at c + 1, which can
        // be any position.
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi16(chunk, quote), _mm_cmpeq_epi16(chunk, ampersand)),
            _mm_or_si128(_mm_cmpeq_epi16(chunk, apostrophe),
                         _mm_or_si128(_mm_cmpeq_epi16(chunk, less), _mm_cmpeq_epi16(chunk, greater))));
        // The mask has one bit per byte, thus two per character. A first hit at character 3 sets
        // bits 6 and 7; 6 trailing zeros halved give 3.
        if (const int mask = _mm_movemask_epi8(hits))
            return from + std::countr_zero(unsigned(mask)) / 2;
    }
#endif
    // Handles the last characters, at most seven after the SSE2 loop, or the whole text without
    // SSE2.
    while (from != end && !needsEntity(*from))
        ++from;
    return from;
}

// Nothing when the escaped text would be longer than the render may make.
static std::optional<QString> escapeHtml(const QString &text)
{
    const char16_t *const begin = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *const end = begin + text.size();
    const char16_t *const first = firstEntity(begin, end);
    if (first == end)
        return text; // nothing to escape: no copy
    // Each hit adds its entity and drops the character itself: "a<b" has 3 + 4 - 1 = 6 characters
    // as "a&lt;b".
    qint64 length = text.size();
    for (const char16_t *c = first; c != end; c = firstEntity(c + 1, end))
        length += htmlEntity(*c).size() - 1;
    if (!FilterBudget::allowsLength(length))
        return std::nullopt;
    // Sized exactly by the count above and written without bounds checks. Both loops must
    // therefore visit the same characters and use the same entities.
    QString out(qsizetype(length), Qt::Uninitialized);
    char16_t *to = std::copy(begin, first, reinterpret_cast<char16_t *>(out.data()));
    for (const char16_t *c = first; c != end;) {
        const QStringView entity = htmlEntity(*c);
        to = std::copy(entity.utf16(), entity.utf16() + entity.size(), to);
        const char16_t *const next = firstEntity(c + 1, end);
        // Copies the untouched run between this hit and the next one, or up to the end of the
        // text.
        to = std::copy(c + 1, next, to);
        c = next;
    }
    return out;
}

static FilterResult defaultFilter(const Value &value, const QList<Value> &arguments)
{
    // Only null and empty text are replaced. Other values, such as false, 0 or an empty list, pass
    // through unchanged and keep their kind.
    if (value.isNull() || (value.isString() && value.string()->isEmpty()))
        return arguments.at(0);
    return value;
}

static QStringList keysOf(const Value &value)
{
    // Callers pass a map or a record only. A record gives its field names in its own order, a map
    // the keys in the order of its entries.
    if (const Record *record = value.toRecord())
        return record->fieldNames();
    QStringList keys;
    for (const auto &entry : value.toMap().entries())
        keys.append(entry.first);
    return keys;
}

static FilterResult escapeFilter(const Value &value, const QList<Value> &arguments)
{
    // Checks its arguments itself, as it is registered without withArity. It cannot go through
    // onText either, whose transform returns plain text and has no way to report that the result
    // would be too long.
    if (!arguments.isEmpty())
        return filterFailure(u"takes no argument."_s);
    if (value.isNull())
        return Value();
    if (isCollection(value))
        return filterFailure(u"needs text."_s);
    const QString *text = value.string();
    std::optional<QString> escaped = escapeHtml(text ? *text : value.toString());
    if (!escaped)
        return tooLong();
    return Value(std::move(*escaped));
}

static FilterResult joinFilter(const Value &value, const QList<Value> &arguments)
{
    // Without an argument the parts are joined with nothing between them.
    const QString separator = arguments.isEmpty() ? QString() : arguments.at(0).toString();
    if (value.isNull())
        return Value();
    // Text counts as already joined and is not taken apart into characters.
    if (value.isString())
        return value;
    QStringList texts; // the items as text, unless they all are texts already
    const Value::List &list = value.toList();
    // When every item is text, the parts are read straight from the list and `texts` stays empty.
    // An empty list passes this test too and gives a count of 0.
    const bool allTexts = value.kind() == Value::Kind::List
                          && std::all_of(list.cbegin(), list.cend(),
                                         [](const Value &item) { return item.isString(); });
    if (value.kind() == Value::Kind::Map || value.kind() == Value::Kind::Record) {
        // A map or record is joined by its keys, not its values.
        texts = keysOf(value);
    } else if (value.kind() != Value::Kind::List) {
        return filterFailure(u"needs a list."_s);
    } else if (!allTexts) {
        texts.reserve(list.size());
        for (const Value &item : list)
            texts.append(item.toString());
    }
    const qsizetype count = allTexts ? list.size() : texts.size();
    // Returns references to avoid copying each part. The pointer from string() can be followed
    // because allTexts has shown every item to be text.
    const auto text = [&](qsizetype i) -> const QString & {
        return allTexts ? *list.at(i).string() : texts.at(i);
    };
    // Measured before the parts are put together.
    qint64 length = count == 0 ? 0 : qint64(separator.size()) * (count - 1);
    // For "a", "bc", "d" and the separator ", " this gives 2 * 2 + 4 = 8, the size of "a, bc, d".
    for (qsizetype i = 0; i < count; ++i)
        length += text(i).size();
    if (!FilterBudget::allowsLength(length))
        return tooLong();
    // A single part is the result as it stands, without a separator or a new buffer.
    if (count == 1)
        return Value(text(0));
    QString joined;
    joined.reserve(qsizetype(length));
    for (qsizetype i = 0; i < count; ++i) {
        if (i)
            joined.append(separator);
        joined.append(text(i));
    }
    return Value(std::move(joined));
}

static FilterResult splitFilter(const Value &value, const QList<Value> &arguments)
{
    const QString separator = arguments.isEmpty() ? u" "_s : arguments.at(0).toString();
    // An empty separator would be found at every position without moving the counting loop below
    // forward, so that loop would never end.
    if (separator.isEmpty())
        return filterFailure(u"needs a separator that is not empty."_s);
    if (value.isNull())
        return Value();
    if (isCollection(value))
        return filterFailure(u"needs text."_s);
    const QString text = value.toString();
    // Every part is an item of the render: counted before any is made.
    qint64 count = 1;
    // Steps over each separator found, as QString::split does, so that the count matches the
    // parts: "a,b,c" has 2 separators and 3 parts. Empty parts count too, and empty text gives one
    // part.
    for (qsizetype at = text.indexOf(separator); at >= 0; at = text.indexOf(separator, at + separator.size()))
        ++count;
    if (!FilterBudget::takeItems(count))
        return filterFailure(u"would make more parts than the render may make."_s);
    Value::List parts;
    for (const QString &part : text.split(separator))
        parts.append(part);
    return Value(parts);
}

// indent:width,character,first: every line but the first (all with first true) is indented
// by width characters, lines that are empty excepted; a text width is used as the indent.
static FilterResult indentFilter(const Value &value, const QList<Value> &arguments)
{
    QString indentation = u"    "_s;
    if (!arguments.isEmpty()) {
        const Value &width = arguments.at(0);
        // May be longer than one character: "ab" with width 3 makes an indent of 6 characters.
        const QString character = arguments.size() > 1 ? arguments.at(1).toString() : u" "_s;
        // A text width is the whole indent, and the second argument then has no effect.
        if (width.isString()) {
            indentation = width.toString();
        } else if (width.kind() == Value::Kind::Int && width.toInt() >= 0
                   && width.toInt() <= 1000) {
            // Asked before repeated() allocates, since even a width within 1000 can multiply a
            // long second argument.
            if (!FilterBudget::allowsLength(character.size() * width.toInt()))
                return tooLong();
            indentation = character.repeated(width.toInt());
        } else {
            return filterFailure(u"needs a width from 0 to 1000."_s);
        }
    }
    const bool first = arguments.size() > 2 && arguments.at(2).isTrue();
    // Comes after the arguments are checked, so a wrong width fails even for null.
    if (value.isNull())
        return Value();
    if (isCollection(value))
        return filterFailure(u"needs text."_s);
    const QString text = value.toString();
    // The length of the result, counted before it is built: every line but the first that is
    // not empty takes one indentation (the first too when asked).
    qint64 indented = first ? 1 : 0;
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1)) {
        // A newline that ends the text or is followed by another one starts an empty line, which
        // is not counted. In "a\n\nb" only the second newline counts, so four spaces give 4 + 4 =
        // 8 characters.
        if (i + 1 < text.size() && text.at(i + 1) != u'\n')
            ++indented;
    }
    if (!FilterBudget::allowsLength(text.size() + indented * indentation.size()))
        return tooLong();
    QString out;
    out.reserve(qsizetype(text.size() + indented * indentation.size()));
    qsizetype start = 0;
    // Runs once more than there are newlines. Text that ends in a newline has an empty last part,
    // which keeps that newline and adds no indentation.
    for (qsizetype line = 0;; ++line) {
        const qsizetype end = text.indexOf(u'\n', start);
        const QStringView part = QStringView(text).mid(start, (end < 0 ? text.size() : end) - start);
        // Has to pick the same lines as the count above, or the length approved by the budget
        // would not be the length built.
        if (line == 0 ? first : !part.isEmpty())
            out += indentation;
        out += part;
        if (end < 0)
            break;
        out += u'\n';
        start = end + 1;
    }
    return Value(out);
}

static FilterResult countFilter(const Value &value, const QList<Value> &)
{
    // Records are counted by their field names, ahead of the general case that asks the value
    // itself. Numbers and other scalars fail.
    if (const Record *record = value.toRecord())
        return Value(qint64(record->fieldNames().size()));
    if (value.isNull() || value.isString() || isCollection(value))
        return Value(qint64(value.count()));
    return filterFailure(u"needs a list, a map or text."_s);
}

// Serves both `first` and `last`. Null and anything empty give null rather than an error, so a
// following `default` can supply a value.
static FilterResult endFilter(const Value &value, bool first)
{
    switch (value.kind()) {
    case Value::Kind::Null:
        return Value();
    case Value::Kind::List: {
        const Value::List &list = value.toList();
        if (list.isEmpty())
            return Value();
        return first ? list.first() : list.last();
    }
    case Value::Kind::String: {
        const QString &text = value.toString();
        if (text.isEmpty())
            return Value();
        // One code point at the end, not the whole text taken apart.
        const qsizetype size = text.size();
        // Takes two code units when the text starts with a surrogate pair, so that a character
        // such as U+1F600 is not cut in half. The size is tested before at(1) is read.
        if (first)
            return Value(text.left(text.at(0).isHighSurrogate() && size > 1 && text.at(1).isLowSurrogate() ? 2 : 1));
        return Value(text.right(text.at(size - 1).isLowSurrogate() && size > 1 && text.at(size - 2).isHighSurrogate() ? 2 : 1));
    }
    case Value::Kind::Map:
    case Value::Kind::Record: {
        // Gives a key, not the value under it, in line with what join does for maps.
        const QStringList keys = keysOf(value);
        if (keys.isEmpty())
            return Value();
        return Value(first ? keys.first() : keys.last());
    }
    default:
        return filterFailure(u"needs a list or text."_s);
    }
}

void addBuiltInFilters(FilterRegistry &registry)
{
    // Exactly one argument is required, which lets defaultFilter read at(0) directly.
    registry.add(u"default"_s, withArity(1, 1, defaultFilter));
    registry.add(u"capitalize"_s, onText(capitalize));
    registry.add(u"uppercase"_s, onText(upper));
    registry.add(u"lowercase"_s, onText(lower));
    registry.add(u"join"_s, withArity(0, 1, joinFilter));
    registry.add(u"split"_s, withArity(0, 1, splitFilter));
    registry.add(u"indent"_s, withArity(0, 3, indentFilter));
    registry.add(u"count"_s, withArity(0, 0, countFilter));
    registry.add(u"first"_s, withArity(0, 0, [](const Value &v, const QList<Value> &) {
        return endFilter(v, true);
    }));
    registry.add(u"last"_s, withArity(0, 0, [](const Value &v, const QList<Value> &) {
        return endFilter(v, false);
    }));
    registry.add(u"escape"_s, escapeFilter);
}

} // namespace Vorlet::Templating
