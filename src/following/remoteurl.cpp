/*
 * Turns text into URLs and decides which of them may be fetched. Both ways in walk the text
 * through mapped(): fromText(), and resolved() through it, run it strictly and refuse what does
 * not belong in a URL, while encodedReference() runs it leniently and encodes instead. Letters
 * outside ASCII become percent-encoded UTF-8 either way.
 */
#include "remoteurl.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Following::RemoteUrl {

static bool isNeverInUrl(char16_t c)
{
    return c <= 0x20 || c == 0x7F || c == u'"' || c == u'<' || c == u'>' || c == u'\\' || c == u'^'
        || c == u'`' || c == u'{' || c == u'|' || c == u'}';
}

static bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

static void appendEncoded(QString &out, QStringView piece)
{
    const QByteArray utf8 = piece.toUtf8();
    // "é" is the bytes C3 A9 and gives "%C3%A9"; the padding makes a byte below 16 two digits, and
    // the cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (const char byte : utf8)
        out += u'%' + QString::number(uchar(byte), 16).toUpper().rightJustified(2, u'0');
}

// Percent-encodes what `encode` picks, leaving the rest; "%" is kept only before two hex digits
// unless `encodeStrayPercent`. Nothing when a character fails `allowed`.
template<typename Encode>
static std::optional<QString> mapped(const QString &text, Encode encode, bool strict)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'%') {
            // "%20" passes untouched, so nothing is encoded twice; the "%" ending "100%" lacks two
            // hex digits and is refused when strict, else becomes "%25".
            if (i + 2 < text.size() && isHex(text.at(i + 1)) && isHex(text.at(i + 2))) {
                out += c;
                continue;
            }
            if (strict)
                return std::nullopt;
            out += u"%25"_s;
            continue;
        }
        if (c.unicode() >= 0x80) {
            qsizetype length = 1;
            // A surrogate pair is one character and must be encoded as a whole: U+1F600 gives four
            // bytes. A lone half has no UTF-8 form.
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                length = 2;
            else if (c.isSurrogate())
                return std::nullopt; // not valid text
            appendEncoded(out, QStringView(text).mid(i, length));
            // The loop's own step covers the last unit, so a pair moves on by one more here.
            i += length - 1;
            continue;
        }
        if (isNeverInUrl(c.unicode())) {
            if (strict || !encode(c))
                return std::nullopt;
            appendEncoded(out, QStringView(text).mid(i, 1));
            continue;
        }
        out += c;
    }
    return out;
}

std::optional<QUrl> fromText(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // In strict mode the callback is not consulted, as the strict test comes first.
    const std::optional<QString> ascii = mapped(text, [](QChar) { return false; }, true);
    if (!ascii)
        return std::nullopt;
    QUrl url(*ascii, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> resolved(const QUrl &base, const QString &reference)
{
    const std::optional<QUrl> relative = fromText(reference);
    if (!relative || !base.isValid())
        return std::nullopt;
    // A base path "/blog/post" with the reference "icon.png" gives "/blog/icon.png".
    const QUrl url = base.resolved(*relative);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString encodedReference(const QString &reference)
{
    // True for characters that are not controls: a space becomes "%20", while a tab or a lone
    // surrogate makes the whole result empty.
    const auto isControl = [](QChar c) { return c.unicode() >= 0x20 && c.unicode() != 0x7F; };
    return mapped(reference, isControl, false).value_or(QString());
}

bool isFetchable(const QUrl &url)
{
    // The host test also rules out relative references, which have none.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http"_s || scheme == u"https"_s;
}

} // namespace Vorlet::Following::RemoteUrl
