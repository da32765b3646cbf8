/*
 * Parses a small selector in one pass from left to right, with a single index shared by the
 * reading helpers; whatever it does not understand becomes an error that quotes the selector.
 */
#include "cssselector.h"

#include "tr.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Following {

// The colon counts as part of a name, so "og:image" can be read without quotes.
static bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':' || c.unicode() >= 0x80;
}

static Result<CssSelector> refused(const QString &text, const QString &why)
{
    return fail(ErrorCode::Invalid, Tr::tr("The page could not be searched."),
                u"selector \""_s + text + u"\": "_s + why);
}

Result<CssSelector> CssSelector::parse(const QString &text)
{
    CssSelector selector;
    const QString input = text.trimmed();
    qsizetype i = 0;
    const qsizetype n = input.size();
    auto readName = [&]() {
        const qsizetype start = i;
        while (i < n && isNameCharacter(input.at(i)))
            ++i;
        return input.mid(start, i - start);
    };
    auto skipSpaces = [&]() {
        while (i < n && input.at(i).isSpace())
            ++i;
    };

    if (i < n && input.at(i) == u'*') {
        ++i;
    } else {
        // May come out empty, as for "[rel]", which then matches an element of any type.
        selector.m_typeName = readName().toLower();
    }
    while (i < n) {
        // Spaces are not skipped here, so "link [rel]" is refused; in CSS that space would mean a
        // descendant.
        if (input.at(i) != u'[')
            return refused(text, u"only a type and attribute tests are understood"_s);
        ++i;
        skipSpaces();
        AttributeTest test;
        test.name = readName().toLower();
        if (test.name.isEmpty())
            return refused(text, u"an attribute test has no name"_s);
        skipSpaces();
        if (i < n && input.at(i) == u'=') {
            ++i;
            skipSpaces();
            if (i < n && (input.at(i) == u'\'' || input.at(i) == u'"')) {
                const QChar quote = input.at(i++);
                const qsizetype start = i;
                while (i < n && input.at(i) != quote)
                    ++i;
                if (i >= n)
                    return refused(text, u"a quoted value is not closed"_s);
                test.value = input.mid(start, i - start);
                ++i;
            } else {
                // An unquoted value ends at the first character that is not a name character:
                // "[a=b.c]" reads "b", then fails at the missing bracket. "[a=]" is refused, while
                // "[a='']" tests for an empty value.
                test.value = readName();
                if (test.value->isEmpty())
                    return refused(text, u"an attribute test has no value"_s);
            }
            skipSpaces();
        }
        if (i >= n || input.at(i) != u']')
            return refused(text, u"an attribute test is not closed"_s);
        ++i;
        selector.m_tests.append(test);
    }
    // Only blank input gets this far with neither a type nor a test; "*" also leaves both empty
    // but is valid.
    if (selector.m_typeName.isEmpty() && selector.m_tests.isEmpty() && !input.startsWith(u'*'))
        return refused(text, u"the selector is empty"_s);
    return selector;
}

} // namespace Vorlet::Following
