#include "textfilters.h"

#include "debugline.h"
#include "htmlbody.h"
#include "imagesourcememo.h"

#include <model/jsoncoder.h>

#include <QList>

using namespace Qt::StringLiterals;

namespace Vorlet::Render::TextFilters {

static bool isHtmlSignificant(char32_t c)
{
    return c == '"' || c == '&' || c == '\'' || c == '<' || c == '>';
}

static void appendReference(QString &out, char32_t c)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    char16_t reference[12];
    qsizetype length = 0;
    reference[length++] = u'&';
    reference[length++] = u'#';
    reference[length++] = u'x';
    int shift = 28;
    while (shift > 0 && ((c >> shift) & 0xF) == 0)
        shift -= 4;
    for (; shift >= 0; shift -= 4)
        reference[length++] = digits[(c >> shift) & 0xF];
    reference[length++] = u';';
    out.append(reinterpret_cast<const QChar *>(reference), length);
}

// Code point by code point: every code point that is significant or not ASCII becomes a
// reference, whatever character it belongs to (an accent combined with an "e" is escaped, the
// "e" kept), and every other one is copied. A surrogate without its partner is U+FFFD.
QString escapeHtml(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const QChar *chars = text.constData();
    const qsizetype size = text.size();
    qsizetype copyFrom = 0; // start of the run of plain ASCII not yet copied
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = chars[i].unicode();
        if (unit < 128 && !isHtmlSignificant(unit))
            continue;
        out.append(chars + copyFrom, i - copyFrom);
        char32_t c = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < size && chars[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(unit, chars[++i].unicode());
        else if (QChar::isSurrogate(unit))
            c = QChar::ReplacementCharacter;
        appendReference(out, c);
        copyFrom = i + 1;
    }
    if (copyFrom == 0)
        return text;
    out.append(chars + copyFrom, size - copyFrom);
    return out;
}

static qint64 hexDigits(char32_t c)
{
    qint64 digits = 1;
    while (c >>= 4)
        ++digits;
    return digits;
}

qint64 escapedHtmlLength(const QString &text)
{
    // A code point is written as a reference when it is significant or not ASCII, whatever
    // character it belongs to.
    qint64 length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1)), ++i;
        if (c >= 128 || isHtmlSignificant(c))
            length += 4 + hexDigits(c);
        else
            ++length;
    }
    return length;
}

static bool needsJsEscape(char32_t c)
{
    switch (c) {
    case '\\': case '\'': case '"': case '>': case '<': case '&': case '=': case '-': case ';':
    case 0x2028: case 0x2029:
        return true;
    default:
        return c < 0x20;
    }
}

qint64 escapedJsLength(const QString &text)
{
    qint64 length = text.size();
    for (const QChar c : text) {
        if (needsJsEscape(c.unicode()))
            length += 5;
    }
    return length;
}

QString escapeJs(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const uint c : text.toUcs4()) {
        if (needsJsEscape(c))
            out += u"\\u"_s + QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
    }
    return out;
}

QString hhmmss(qint64 seconds)
{
    // Division truncates toward zero, so a negative count keeps its sign in every part.
    return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, (seconds % 3600) / 60,
                             seconds % 60);
}

static bool isAbsoluteSource(const QString &source)
{
    // Inline data and protocol-relative addresses would break behind a prefix as well.
    return source.startsWith(u"https://"_s) || source.startsWith(u"http://"_s)
           || source.startsWith(u"data:"_s) || source.startsWith(u"//"_s);
}

QString absoluteImageURL(const QString &html, const std::optional<QString> &prefix,
                         const std::optional<QUuid> &articleId)
{
    ImageSourceMemo &memo = ImageSourceMemo::shared();
    if (std::optional<QString> made = memo.find(html, prefix, articleId))
        return *made;
    const std::optional<QString> body = rewriteImageSources(html, [&](const QString &source) -> std::optional<QString> {
        if (isAbsoluteSource(source) || !prefix || !articleId)
            return std::nullopt;
        const QString folder = *prefix + u'/' + Model::JSONCoder::encodeUuid(*articleId) + u'/';
        debugLine(u"prefix: "_s + folder);
        return folder + source;
    });
    const QString made = body.value_or(html);
    if (prefix && articleId)
        memo.keep({html, *prefix, *articleId}, made);
    return made;
}

} // namespace Vorlet::Render::TextFilters
