/*
 * Gathers text helpers for machine names, slugs, URLs, initials and relative dates. They keep no
 * state between calls apart from constant tables and patterns. Slugs are made in two steps,
 * folding letters to a plain form and then turning separators into single hyphens, while the URL
 * functions all escape through percentEncoded().
 */
#include "helpers.h"


#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <sys/utsname.h>
#include <unicode/ureldatefmt.h>

#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

// No value when uname() fails or the name holds a byte beyond ASCII; control characters are
// trimmed from both ends only.
std::optional<QString> machineHardwareName()
{
    struct utsname names;
    if (uname(&names) != 0)
        return std::nullopt;
    // The length is bounded by the array, so the read stops at its end even without a terminating
    // zero.
    const QByteArray machine(names.machine, qstrnlen(names.machine, sizeof(names.machine)));
    for (const char c : machine) {
        if (static_cast<unsigned char>(c) > 127)
            return std::nullopt;
    }
    QString text = QString::fromLatin1(machine);
    while (!text.isEmpty() && text.front().category() == QChar::Other_Control)
        text.remove(0, 1);
    while (!text.isEmpty() && text.back().category() == QChar::Other_Control)
        text.chop(1);
    return text;
}

// Brings the two spellings of each architecture together, "aarch64" to "arm64" and "amd64" to
// "x86_64"; other names pass unchanged.
QString normalizedMachineName(const QString &machine)
{
    if (machine == u"aarch64"_s || machine == u"arm64"_s)
        return u"arm64"_s;
    if (machine == u"x86_64"_s || machine == u"amd64"_s)
        return u"x86_64"_s;
    return machine;
}

QString normalizedMachineName()
{
    const std::optional<QString> machine = machineHardwareName();
    return machine ? normalizedMachineName(*machine) : QString();
}

static bool isSlugSeparator(char32_t c)
{
    if (c == u'-')
        return false;
    switch (QChar::category(c)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
    case QChar::Symbol_Modifier:
    case QChar::Symbol_Other:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        // These line and tab characters belong to the control category, not to a separator one, so
        // they have to be listed by hand.
        return c == u'\t' || c == u'\n' || c == u'\r' || c == 0x0b || c == 0x0c || c == 0x85;
    }
}

// Lower case, then diacritics and width folded away: decompose compatibly and drop the marks.
static QString folded(const QString &text)
{
    // "É" becomes "e" plus a combining accent, which the loop drops; a full-width "Ａ" becomes a
    // plain "a".
    const QString decomposed = text.toLower().normalized(QString::NormalizationForm_KD);
    QString result;
    result.reserve(decomposed.size());
    for (const char32_t c : decomposed.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing)
            continue;
        result.append(QString::fromUcs4(&c, 1));
    }
    // Composes again what the decomposition split without being a mark, such as Korean syllables.
    return result.normalized(QString::NormalizationForm_C);
}

// "Hello, Wörld!" folds to "hello, world!", becomes "hello--world-", then "hello-world-" and at
// last "hello-world". Text of separators alone gives an empty string. Letters of other scripts
// stay, so a result can hold more than isValidSlug() accepts.
QString slugified(const QString &text)
{
    QString joined;
    for (const char32_t c : folded(text).toUcs4()) {
        if (isSlugSeparator(c))
            joined.append(u'-');
        else
            joined.append(QString::fromUcs4(&c, 1));
    }
    static const QRegularExpression hyphenRuns(u"--+"_s);
    joined.replace(hyphenRuns, u"-"_s);
    qsizetype start = 0;
    qsizetype end = joined.size();
    while (start < end && joined.at(start) == u'-')
        ++start;
    while (end > start && joined.at(end - 1) == u'-')
        --end;
    return joined.mid(start, end - start);
}

QString percentEncoded(const QString &text)
{
    // Only the unreserved characters stay: "&", "=", "+" and "?" in a value must not change
    // what the query says.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// A "/" is escaped as well, so the name stays one segment: "a#1.png" becomes "a%231.png".
QString urlPathSegment(const QString &fileName)
{
    return percentEncoded(fileName);
}

QString urlQueryString(const QueryParameters &parameters)
{
    QStringList pairs;
    pairs.reserve(parameters.size());
    for (const auto &[key, value] : parameters)
        pairs.append(percentEncoded(key) + u'=' + percentEncoded(value));
    return pairs.join(u'&');
}

QUrl appendingQueryParameters(const QUrl &url, const QueryParameters &parameters)
{
    // Both halves are already encoded, so the joined text is parsed strictly and escapes stay as
    // written: the value "a&b" under the key "q" remains "q=a%26b".
    return QUrl(url.toString(QUrl::FullyEncoded) + u'?' + urlQueryString(parameters),
                QUrl::StrictMode);
}

// Compares the very end with letter case: "a.com" matches, while "a.COM" and "a.co.uk" do not.
bool hasCommonDomainSuffix(const QString &text)
{
    static const QStringList suffixes{u".com"_s, u".co"_s, u".net"_s, u".org"_s, u".io"_s, u".xyz"_s};
    for (const QString &suffix : suffixes) {
        if (text.endsWith(suffix, Qt::CaseSensitive))
            return true;
    }
    return false;
}

QString absoluteStringWithoutFragment(const QUrl &url)
{
    QString text = url.adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
    // In the fully encoded form a "#" inside the path is written "%23", so the first bare one
    // starts the fragment.
    const qsizetype hash = text.indexOf(u'#');
    if (hash >= 0)
        text.truncate(hash);
    return text;
}

// The user's locale as ICU names it ("de_DE", "en_US", ...).
static QByteArray icuLocaleName()
{
    return QLocale().name().toLatin1();
}

// Takes the first visible character of the first two words, in capitals: "ada king lovelace" gives
// "AK". Tabs and space characters part the words, and runs of them are skipped.
QString nameInitials(const QString &name)
{
    QString initials;
    qsizetype characters = 0;
    qsizetype start = 0;
    const qsizetype n = name.size();
    while (start <= n && characters < 2) {
        qsizetype end = start;
        while (end < n && name.at(end) != u'\t' && name.at(end).category() != QChar::Separator_Space)
            ++end;
        if (end > start) {
            const QString part = name.mid(start, end - start);
            // Cutting by grapheme keeps a letter with its combining accent, or an emoji made of
            // several code points, in one piece.
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part);
            const qsizetype firstEnd = finder.toNextBoundary();
            initials += part.left(firstEnd > 0 ? firstEnd : part.size()).toUpper();
            ++characters;
        }
        // When the last word ends at n, this sets start to n + 1 and ends the loop.
        start = end + 1;
    }
    // Capitalising may give more than one character ("ß" -> "SS"): keep two in all.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, initials);
    qsizetype cut = 0;
    // "ß x" yields "SSX", which is cut after the second grapheme to "SS". If no boundary is found,
    // cut is -1 and the text is returned whole.
    for (int i = 0; i < 2 && cut >= 0 && cut < initials.size(); ++i)
        cut = finder.toNextBoundary();
    return cut > 0 ? initials.left(cut) : initials;
}

// An invalid date gives an empty string. When ICU fails to open the formatter or to write the
// text, the local time of day is returned instead.
QString relativeDescription(const QDateTime &date, const QDateTime &now)
{
    if (!date.isValid())
        return {};
    // Negative for a date in the past; the sign is carried into the count and makes ICU say "ago".
    const qint64 seconds = now.secsTo(date);
    const qint64 magnitude = std::abs(seconds);
    struct Unit
    {
        qint64 seconds;
        URelativeDateTimeUnit unit;
    };
    // The largest unit that fits, as the platform's relative formatter chooses it.
    static constexpr Unit units[] = {
        {365 * 86400, UDAT_REL_UNIT_YEAR}, {30 * 86400, UDAT_REL_UNIT_MONTH},
        {7 * 86400, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
        {3600, UDAT_REL_UNIT_HOUR},        {60, UDAT_REL_UNIT_MINUTE},
        {1, UDAT_REL_UNIT_SECOND},
    };
    // ICU calls do nothing when handed a failed status, so it must start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    // Made afresh on each call, so a change of the user's locale shows at once.
    std::unique_ptr<URelativeDateTimeFormatter, decltype(&ureldatefmt_close)> formatter(
        ureldatefmt_open(icuLocaleName().constData(), nullptr, UDAT_STYLE_SHORT,
                         UDISPCTX_CAPITALIZATION_FOR_STANDALONE, &status),
        &ureldatefmt_close);
    if (U_SUCCESS(status)) {
        UChar text[128];
        int32_t length = 0;
        if (magnitude == 0) {
            // ICU words an offset of zero seconds as "now", which the numeric form below would
            // not.
            length = ureldatefmt_format(formatter.get(), 0, UDAT_REL_UNIT_SECOND, text, 128, &status);
        } else {
            // The table runs from large to small, so the first unit that fits is the largest.
            for (const Unit &unit : units) {
                if (magnitude >= unit.seconds) {
                    // Integer division drops the remainder toward zero: 100 seconds ago is -100 /
                    // 60 = -1, one minute ago, and 20 days ahead is 2 weeks.
                    const double count = double(seconds / unit.seconds);
                    length = ureldatefmt_formatNumeric(formatter.get(), count, unit.unit, text, 128, &status);
                    break;
                }
            }
        }
        // A text longer than the buffer sets an error status and so also ends in the fallback.
        if (U_SUCCESS(status) && length > 0)
            return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), length);
    }
    return QLocale().toString(date.toLocalTime().time(), QLocale::ShortFormat);
}

} // namespace Vorlet::Model
