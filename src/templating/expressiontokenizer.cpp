/*
 * Cuts the text of an expression into names, numbers, strings and operators in one pass from left
 * to right, dropping the white space between them. Words such as `and` or `true` come out as plain
 * names. Tokens are appended to the caller's list, and a default-made Token marks the end. On
 * failure the error is set, and the list keeps what was read so far without that mark.
 */
#include "expressiontokenizer.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Templating {

static bool isNameStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

static bool isNamePart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

static bool isAsciiDigit(QChar c)
{
    // QChar's own digit test would also accept the digits of other scripts.
    return c >= u'0' && c <= u'9';
}

bool ExpressionTokenizer::tokenize(QStringView text, QList<Token> &tokens, QString &error)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        Token token;
        if (isNameStart(c)) {
            const qsizetype start = i;
            while (i < n && isNamePart(text.at(i)))
                ++i;
            token.kind = Token::Kind::Name;
            token.text = text.mid(start, i - start).toString();
        } else if (isAsciiDigit(c)) {
            const qsizetype start = i;
            while (i < n && isAsciiDigit(text.at(i)))
                ++i;
            // After a dot (list.0.1) only an integer can follow.
            const bool afterDot = !tokens.isEmpty() && tokens.last().isOperator(u".");
            bool isFloat = false;
            // The dot belongs to the number only if a digit follows. After a dot, `list.0.1` gives
            // the integers 0 and 1 instead of the float 0.1.
            if (!afterDot && i + 1 < n && text.at(i) == u'.' && isAsciiDigit(text.at(i + 1))) {
                isFloat = true;
                ++i;
                while (i < n && isAsciiDigit(text.at(i)))
                    ++i;
            }
            if (!afterDot && i < n && (text.at(i) == u'e' || text.at(i) == u'E')) {
                // Looks ahead with j and moves i only once a digit is found: "2e5" is one float,
                // while "2e" is the integer 2 and the name e.
                qsizetype j = i + 1;
                if (j < n && (text.at(j) == u'+' || text.at(j) == u'-'))
                    ++j;
                if (j < n && isAsciiDigit(text.at(j))) {
                    isFloat = true;
                    i = j;
                    while (i < n && isAsciiDigit(text.at(i)))
                        ++i;
                }
            }
            const QStringView digits = text.mid(start, i - start);
            bool ok = false;
            if (isFloat) {
                token.kind = Token::Kind::Float;
                token.number = digits.toDouble(&ok);
            } else {
                token.kind = Token::Kind::Integer;
                token.integer = digits.toLongLong(&ok);
            }
            // A minus is a token of its own, so the digits alone must fit: 9223372036854775808
            // fails even after a minus.
            if (!ok) {
                error = u"The number %1 is out of range."_s.arg(digits);
                return false;
            }
            token.text = digits.toString();
        } else if (c == u'"' || c == u'\'') {
            ++i;
            QString value;
            bool closed = false;
            while (i < n) {
                const QChar s = text.at(i++);
                if (s == c) {
                    closed = true;
                    break;
                }
                // A backslash at the very end has nothing to escape and is kept, after which the
                // string is reported as never closed.
                if (s != u'\\' || i >= n) {
                    value += s;
                    continue;
                }
                const QChar e = text.at(i++);
                switch (e.unicode()) {
                case u'n': value += u'\n'; break;
                case u't': value += u'\t'; break;
                case u'r': value += u'\r'; break;
                case u'\\': value += u'\\'; break;
                case u'"': value += u'"'; break;
                case u'\'': value += u'\''; break;
                // An unknown escape keeps its backslash, so "\d" stays two characters.
                default: value += u'\\'; value += e;
                }
            }
            if (!closed) {
                error = u"A string is never closed."_s;
                return false;
            }
            token.kind = Token::Kind::String;
            token.text = value;
        } else {
            static const QStringView twoCharacter[] = {u"==", u"!=", u"<=", u">="};
            token.kind = Token::Kind::Operator;
            // Longer operators are tried first, otherwise "<=" would be read as "<" and fail at
            // "=".
            for (QStringView op : twoCharacter) {
                if (text.mid(i).startsWith(op)) {
                    token.text = op.toString();
                    break;
                }
            }
            if (token.text.isEmpty()) {
                // A single "=" or "!" is not in this set and ends in an error.
                if (!QStringView(u"|:,.()<>-").contains(c)) {
                    error = u"Unexpected character \"%1\"."_s.arg(c);
                    return false;
                }
                token.text = c;
            }
            // The operator's text is one or two characters long here, so the loop always moves on.
            i += token.text.size();
        }
        tokens.append(std::move(token));
    }
    tokens.append(Token{});
    return true;
}

} // namespace Vorlet::Templating
