/*
 * Walks the text of a JSON record with one small scanner, without parsing it, and rewrites or
 * checks the strings and numbers in it. Rewriting functions track with `copied` how far the input
 * has been taken over, so untouched stretches are appended in one piece. An optional result is
 * none when nothing had to change. withLoneSurrogatesKept() and textOfKeptSurrogates() are two
 * halves of one encoding: a change to the escaping in one needs the matching change in the other.
 */
#include "jsontext.h"

#include <algorithm>
#include <charconv>

namespace Vorlet::Model::JsonText {

namespace {

bool isNumberCharacter(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Calls onString with the inside of each string and onNumber with each number, in the order of
// the text. Strings end at the first quote no backslash escapes, as in JSON; text that is not
// JSON is walked the same way and left to the parser to refuse.
template<typename OnString, typename OnNumber>
void scan(QByteArrayView text, OnString onString, OnNumber onNumber)
{
    const char *p = text.begin();
    const char *const end = text.end();
    while (p != end) {
        if (*p == '"') {
            const char *start = ++p;
            // An escape is stepped over as a pair, so the quote in "a\"b" does not end the string.
            // A backslash at the very end moves p by one, which keeps it from passing end.
            while (p != end && *p != '"')
                p += (*p == '\\' && end - p > 1) ? 2 : 1;
            onString(start, p);
            if (p != end)
                ++p;
        } else if (*p == '-' || (*p >= '0' && *p <= '9')) {
            const char *start = p;
            while (p != end && isNumberCharacter(*p))
                ++p;
            onNumber(start, p);
        } else {
            ++p;
        }
    }
}

// False only when the whole token is a number too large or small for T. Other failures, such as a
// lone "-", count as fitting, so callers leave that token alone.
template<typename T>
bool fits(const char *begin, const char *end)
{
    T value = 0;
    const auto [last, error] = std::from_chars(begin, end, value);
    return error != std::errc::result_out_of_range || last != end;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of "\uXXXX" at p, or -1.
int escapedUnit(const char *p, const char *end)
{
    if (end - p < 6 || p[0] != '\\' || p[1] != 'u')
        return -1;
    int unit = 0;
    for (int i = 2; i < 6; ++i) {
        const int digit = hexDigit(p[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool isHighSurrogate(int unit)
{
    return unit >= 0xd800 && unit <= 0xdbff;
}

bool isLowSurrogate(int unit)
{
    return unit >= 0xdc00 && unit <= 0xdfff;
}

} // namespace

QByteArray withUtf8Replaced(QByteArrayView text)
{
    return QString::fromUtf8(text).toUtf8();
}

std::optional<QByteArray> withLongIntegersAsDoubles(QByteArrayView text)
{
    QByteArray result;
    const char *copied = text.begin();
    scan(text, [](const char *, const char *) {}, [&](const char *begin, const char *end) {
        for (const char *p = begin + (*begin == '-'); p != end; ++p) {
            if (*p < '0' || *p > '9')
                return;
        }
        // from_chars refuses a minus sign for an unsigned type as invalid, which fits() would
        // count as fitting, hence the sign test. 18446744073709551615 stays as it is;
        // 18446744073709551616 becomes 18446744073709551616e0.
        if (fits<qint64>(begin, end) || (*begin != '-' && fits<quint64>(begin, end)))
            return;
        result.append(copied, end - copied).append("e0");
        copied = end;
    });
    if (copied == text.begin())
        return std::nullopt;
    return result.append(copied, text.end() - copied);
}

bool holdsNumberOutOfRange(QByteArrayView text)
{
    bool outOfRange = false;
    scan(text, [](const char *, const char *) {}, [&](const char *begin, const char *end) {
        // Integers are passed over here, however long they are.
        if (std::find_if(begin, end, [](char c) { return c == '.' || c == 'e' || c == 'E'; }) != end)
            outOfRange = outOfRange || !fits<double>(begin, end);
    });
    return outOfRange;
}

std::optional<QByteArray> withLoneSurrogatesKept(QByteArrayView text)
{
    QByteArray result;
    bool found = false;
    const char *copied = text.begin();
    scan(text, [&](const char *begin, const char *end) {
        result.append(copied, begin - copied);
        for (const char *p = begin; p != end;) {
            if (*p != '\\' || end - p < 2) {
                result.append(*p++);
                continue;
            }
            const int unit = escapedUnit(p, end);
            // A proper pair is copied whole, all 12 characters, before the lone case is tried;
            // otherwise its first half would be taken for a lone surrogate.
            if (isHighSurrogate(unit) && isLowSurrogate(escapedUnit(p + 6, end))) {
                result.append(p, 12);
                p += 12;
            } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
                found = true;
                result.append('\\').append(p, 6);
                p += 6;
            } else if (unit == '\\' || p[1] == '\\') { // "\u005c" or "\\"
                // Four backslashes parse to two, which textOfKeptSurrogates() reads as one. This
                // keeps a literal backslash followed by "ud800" apart from a kept surrogate.
                result.append("\\\\\\\\");
                p += unit == '\\' ? 6 : 2;
            } else {
                result.append(p, 2);
                p += 2;
            }
        }
        copied = end;
    }, [](const char *, const char *) {});
    if (!found)
        return std::nullopt;
    return result.append(copied, text.end() - copied);
}

QString textOfKeptSurrogates(std::string_view parsed)
{
    QString text;
    const char *p = parsed.data();
    const char *const end = p + parsed.size();
    while (p != end) {
        const char *run = p;
        while (p != end && *p != '\\')
            ++p;
        // Cutting at a backslash cannot split a character, as UTF-8 uses no ASCII byte inside a
        // longer sequence.
        text.append(QString::fromUtf8(run, p - run));
        if (p == end)
            break;
        const int unit = escapedUnit(p, end);
        if (unit >= 0) {
            text.append(QChar(char16_t(unit)));
            p += 6;
        } else {
            text.append(u'\\');
            p += (end - p > 1 && p[1] == '\\') ? 2 : 1;
        }
    }
    return text;
}

} // namespace Vorlet::Model::JsonText
