/*
 * Cuts the source in one pass from left to right: split() finds the next opening, stores the text
 * before it, lets findClose() find the matching end and goes on behind that. The line counter
 * grows by the newlines of the text and of the insides, dropped comments included, so later chunks
 * and errors carry the right line.
 */
#include "templatelexer.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Templating {

static int countLines(QStringView text)
{
    return int(text.count(u'\n'));
}

// Index of the closing two characters at or after `from`, skipping quoted strings when
// `quoteAware`; -1 when there is none.
static qsizetype findClose(QStringView source, qsizetype from, QChar first, bool quoteAware)
{
    QChar quote;
    for (qsizetype i = from; i < source.size(); ++i) {
        const QChar c = source.at(i);
        if (!quote.isNull()) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (c == u'\\')
                ++i;
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (quoteAware && (c == u'"' || c == u'\'')) {
            quote = c;
            continue;
        }
        if (c == first && i + 1 < source.size() && source.at(i + 1) == u'}')
            return i;
    }
    return -1;
}

TemplateResult<QList<Chunk>> TemplateLexer::split(QStringView source, const QString &templateName)
{
    QList<Chunk> chunks;
    int line = 1;
    qsizetype pos = 0;
    while (pos < source.size()) {
        qsizetype open = source.indexOf(u'{', pos);
        while (open >= 0 && open + 1 < source.size()) {
            const QChar next = source.at(open + 1);
            if (next == u'{' || next == u'%' || next == u'#')
                break;
            // A lone brace is plain text: in `a { b {{ x }}` the search passes index 2 and stops
            // at 6.
            open = source.indexOf(u'{', open + 1);
        }
        if (open < 0 || open + 1 >= source.size()) {
            chunks.append({Chunk::Kind::Text, source.mid(pos), line});
            break;
        }
        if (open > pos) {
            const QStringView text = source.mid(pos, open - pos);
            chunks.append({Chunk::Kind::Text, text, line});
            line += countLines(text);
        }
        const QChar kind = source.at(open + 1);
        const QChar closing = kind == u'{' ? u'}' : kind;
        // The search starts behind both opening characters, so the `%` of `{%}` cannot also serve
        // as the closing one. Quotes mean nothing in comments, or the apostrophe in `{# don't #}`
        // would hide the end.
        const qsizetype close = findClose(source, open + 2, closing, kind != u'#');
        if (close < 0) {
            const QString what = kind == u'{' ? u"variable"_s
                                 : kind == u'%' ? u"tag"_s
                                                : u"comment"_s;
            return tl::unexpected(TemplateError{TemplateError::Kind::Syntax, templateName, line,
                                                u"The %1 is never closed."_s.arg(what)});
        }
        const QStringView inside = source.mid(open + 2, close - open - 2);
        if (kind != u'#')
            chunks.append({kind == u'{' ? Chunk::Kind::Variable : Chunk::Kind::Tag, inside, line});
        // Added only after the chunk is stored, which therefore keeps the line of its opening.
        line += countLines(inside);
        pos = close + 2;
    }
    return chunks;
}

} // namespace Vorlet::Templating
