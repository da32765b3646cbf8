/*
 * Parses one JSON text by recursive descent into a QJsonValue. The methods share one cursor that
 * moves only forward: parseValue() chooses by the next byte, and objects and arrays call back into
 * it for their members. A method that fails sets the error text and returns false, and its callers
 * return false at once without moving the cursor. document() can therefore report the reason
 * together with the offset at which parsing stopped.
 */
#include "jsonparser.h"

#include "tr.h"

#include <QJsonArray>
#include <QJsonObject>

#include <charconv>

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

namespace {

// Each nested container adds stack frames, so this bounds the recursion on hostile or broken
// input. The outermost container has depth 1: 512 open brackets are accepted and the 513th is
// refused.
constexpr int maximumDepth = 512;

// Works directly on the caller's bytes without copying them, so they must stay valid while it
// runs. The cursor is never reset, so one Parser serves one call of document().
class Parser
{
public:
    explicit Parser(QByteArrayView bytes)
        : m_p(bytes.data())
        , m_end(bytes.data() + bytes.size())
        , m_begin(bytes.data())
    {
    }

    Result<QJsonValue> document()
    {
        QJsonValue value;
        skipSpace();
        if (!parseValue(value, 0))
            return failure();
        skipSpace();
        // Only white space may follow the value: "{} x" fails at offset 3.
        if (m_p != m_end) {
            m_error = "garbage after the value";
            return failure();
        }
        return value;
    }

private:
    // The offset counts bytes, not characters, so it runs ahead of the character position after
    // non-ASCII text.
    tl::unexpected<Error> failure() const
    {
        return fail(ErrorCode::Parse, Tr::tr("The record is not valid JSON."),
                    QString::fromLatin1(m_error) + u" at offset "_s + QString::number(m_p - m_begin));
    }

    void skipSpace()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    bool expectWord(const char *word, qsizetype length)
    {
        // The length is compared first so that memcmp() stays inside the input. The byte after the
        // word is not looked at here: "truex" is refused by whoever reads on, next() in a
        // container or document() at the top.
        if (m_end - m_p < length || std::memcmp(m_p, word, size_t(length)) != 0) {
            m_error = "unknown word";
            return false;
        }
        m_p += length;
        return true;
    }

    bool parseValue(QJsonValue &value, int depth)
    {
        if (m_p == m_end) {
            m_error = "unexpected end";
            return false;
        }
        switch (*m_p) {
        case '{':
            return parseObject(value, depth + 1);
        case '[':
            return parseArray(value, depth + 1);
        case '"': {
            QString text;
            if (!parseString(text))
                return false;
            value = QJsonValue(std::move(text));
            return true;
        }
        case 't':
            // The value is set before the word is checked; when the check fails, the callers
            // return without using it.
            value = QJsonValue(true);
            return expectWord("true", 4);
        case 'f':
            value = QJsonValue(false);
            return expectWord("false", 5);
        case 'n':
            value = QJsonValue(QJsonValue::Null);
            return expectWord("null", 4);
        default:
            // Every other byte ends up here, including a misplaced bracket or comma. The trailing
            // comma in "[1,]" is thus refused as a bad number, because "]" stands where a value
            // should begin.
            return parseNumber(value);
        }
    }

    // Steps over the opening bracket; false when too deep. Gives true in `empty` for "{}" / "[]".
    bool open(int depth, char close, bool &empty)
    {
        if (depth > maximumDepth) {
            m_error = "nested too deeply";
            return false;
        }
        // No end check is needed, since parseValue() has just seen the bracket at this position.
        ++m_p;
        skipSpace();
        // The callers pass their `done` flag as `empty`, so an empty container skips the member
        // loop entirely. After a comma that loop demands another member.
        empty = m_p != m_end && *m_p == close;
        if (empty)
            ++m_p;
        return true;
    }

    // After a member: true and `done` false at ",", true and `done` at `close`, else false.
    bool next(char close, bool &done, const char *expected)
    {
        skipSpace();
        if (m_p != m_end && (*m_p == ',' || *m_p == close)) {
            done = *m_p++ == close;
            return true;
        }
        m_error = expected;
        return false;
    }

    bool parseObject(QJsonValue &value, int depth)
    {
        QJsonObject object;
        bool done = false;
        if (!open(depth, '}', done))
            return false;
        while (!done) {
            skipSpace();
            if (m_p == m_end || *m_p != '"') {
                m_error = "expected a key";
                return false;
            }
            QString key;
            if (!parseString(key))
                return false;
            skipSpace();
            if (m_p == m_end || *m_p != ':') {
                m_error = "expected ':'";
                return false;
            }
            ++m_p;
            skipSpace();
            QJsonValue member;
            // The container's own depth is passed on, and parseValue() adds one only for a further
            // bracket. Siblings therefore do not count towards the limit, however many there are.
            if (!parseValue(member, depth))
                return false;
            object.insert(key, member); // a repeated key keeps the last value, as Qt does
            if (!next('}', done, "expected ',' or '}'"))
                return false;
        }
        value = object;
        return true;
    }

    bool parseArray(QJsonValue &value, int depth)
    {
        QJsonArray array;
        bool done = false;
        if (!open(depth, ']', done))
            return false;
        while (!done) {
            skipSpace();
            QJsonValue item;
            if (!parseValue(item, depth))
                return false;
            array.append(item);
            if (!next(']', done, "expected ',' or ']'"))
                return false;
        }
        value = array;
        return true;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool parseHex4(char16_t &unit)
    {
        if (m_end - m_p < 4) {
            m_error = "short \\u escape";
            return false;
        }
        int code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(m_p[i]);
            if (digit < 0) {
                m_error = "bad \\u escape";
                return false;
            }
            // Builds the number from the highest digit down: "00e9" gives 0, 0, 14 and then 14 *
            // 16 + 9 = 233. Four digits reach at most 0xFFFF, which fits one UTF-16 unit.
            code = code * 16 + digit;
        }
        m_p += 4;
        unit = char16_t(code);
        return true;
    }

    // Appends the run up to the next quote or backslash as one slice.
    bool appendPlainRun(QString &text)
    {
        const char *start = m_p;
        // Neither of these two bytes occurs inside a multi-byte UTF-8 sequence, so the slice never
        // ends in the middle of a character.
        while (m_p != m_end && *m_p != '"' && *m_p != '\\') {
            // The cast matters where char is signed: bytes of non-ASCII UTF-8 would be negative
            // there and be mistaken for control characters.
            if (static_cast<unsigned char>(*m_p) < 0x20) {
                m_error = "control character in a string";
                return false;
            }
            ++m_p;
        }
        if (m_p == m_end) {
            m_error = "unterminated string";
            return false;
        }
        // A string without escapes is a single run, which becomes the text directly, with no
        // append.
        if (text.isEmpty())
            text = QString::fromUtf8(start, m_p - start);
        else
            text.append(QString::fromUtf8(start, m_p - start));
        return true;
    }

    bool parseString(QString &text)
    {
        ++m_p; // opening quote
        if (!appendPlainRun(text))
            return false;
        // Reading the byte is in bounds because appendPlainRun() succeeds only when the cursor
        // stands on a quote or a backslash. The loop therefore ends exactly at the closing quote.
        while (*m_p == '\\') {
            ++m_p;
            if (m_p == m_end) {
                m_error = "unterminated string";
                return false;
            }
            const char escape = *m_p++;
            switch (escape) {
            case '"': text.append(u'"'); break;
            case '\\': text.append(u'\\'); break;
            case '/': text.append(u'/'); break;
            case 'b': text.append(u'\b'); break;
            case 'f': text.append(u'\f'); break;
            case 'n': text.append(u'\n'); break;
            case 'r': text.append(u'\r'); break;
            case 't': text.append(u'\t'); break;
            case 'u': {
                char16_t unit;
                if (!parseHex4(unit))
                    return false;
                // A character beyond U+FFFF is written as two escapes, such as d83d and de00.
                // Appending the units one after the other forms the surrogate pair that QString
                // uses.
                text.append(QChar(unit));
                break;
            }
            default:
                m_error = "unknown escape";
                return false;
            }
            if (!appendPlainRun(text))
                return false;
        }
        ++m_p; // closing quote
        return true;
    }

    bool parseNumber(QJsonValue &value)
    {
        const char *start = m_p;
        if (m_p != m_end && *m_p == '-')
            ++m_p;
        const char *digits = m_p;
        while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
            ++m_p;
        // At least one digit is required, and a leading zero must stand alone: "0" and "-0" pass,
        // while "-" and "01" do not.
        if (m_p == digits || (*digits == '0' && m_p - digits > 1)) {
            m_error = "bad number";
            return false;
        }
        bool isInteger = true;
        if (m_p != m_end && *m_p == '.') {
            isInteger = false;
            const char *fraction = ++m_p;
            while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            // A point needs at least one digit after it, so "1." is refused; the exponent below
            // follows the same rule.
            if (m_p == fraction) {
                m_error = "bad number";
                return false;
            }
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            isInteger = false;
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            const char *exponent = m_p;
            while (m_p != m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            if (m_p == exponent) {
                m_error = "bad number";
                return false;
            }
        }
        if (isInteger) { // kept exact when it fits, as the platform's parser does
            qint64 integer = 0;
            // Starts at the sign, not at the first digit. An integer beyond the qint64 range, such
            // as 9223372036854775808, is not an error: it falls through and is stored as a double.
            const auto [end, error] = std::from_chars(start, m_p, integer);
            if (error == std::errc() && end == m_p) {
                value = QJsonValue(integer);
                return true;
            }
        }
        double number = 0;
        // from_chars() ignores the locale, so "." is the decimal point everywhere. A number such
        // as 1e999 is refused instead of becoming infinity.
        const auto [end, error] = std::from_chars(start, m_p, number);
        if (error != std::errc() || end != m_p) {
            m_error = "number out of range";
            return false;
        }
        value = QJsonValue(number);
        return true;
    }

    // The next unread byte, never past m_end. The input need not end in a NUL, so each read
    // depends on an earlier comparison with m_end.
    const char *m_p;
    const char *m_end;
    const char *m_begin;
    // Points to string literals only, so nothing has to be freed; it has a meaning only after a
    // method has returned false.
    const char *m_error = "";
};

} // namespace

Result<QJsonValue> parseJson(QByteArrayView bytes)
{
    return Parser(bytes).document();
}

} // namespace Vorlet::Model
