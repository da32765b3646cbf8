#include "dateformat.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QLocale>
#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace Vorlet::Render::DateFormat {

static icu::UnicodeString toUnicode(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

static QString fromUnicode(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

static QByteArray applicationLocaleName()
{
    return QLocale().name().toLatin1();
}

static icu::TimeZone *timeZone(const QByteArray &id)
{
    if (!id.isEmpty()) {
        icu::TimeZone *zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData()));
        if (*zone != icu::TimeZone::getUnknown())
            return zone;
        delete zone;
    }
    return icu::TimeZone::createDefault();
}

// The zone the rest of the application shows times in (TZ, else the system's setting). Asking
// reads /etc/localtime, so each thread asks again only after a second.
static QByteArray currentZoneId()
{
    thread_local QByteArray id;
    thread_local QDeadlineTimer fresh;
    if (id.isEmpty() || fresh.hasExpired()) {
        id = QTimeZone::systemTimeZoneId();
        fresh = QDeadlineTimer(1000);
    }
    return id;
}

enum class Style : char { MediumDateTime = 'M', MediumDate = 'D', Pattern = 'P' };

// Making a formatter reads locale data under a lock all of ICU shares, so a rebuild formatting
// dates of thousands of pages on several threads spent most of its time there. A formatter
// changes as it formats, so each thread keeps its own, one for each style, pattern, locale and
// time zone it met.
static icu::DateFormat *formatter(Style style, const QString &pattern, const QByteArray &localeName)
{
    const QByteArray zone = currentZoneId();
    const QString key = QChar(char16_t(style)) + QString::fromLatin1(localeName) + u'\n'
                        + QString::fromLatin1(zone) + u'\n' + pattern;
    thread_local QHash<QString, std::shared_ptr<icu::DateFormat>> made;
    if (const auto found = made.constFind(key); found != made.cend())
        return found->get();

    const icu::Locale locale(localeName.constData());
    std::unique_ptr<icu::DateFormat> result;
    switch (style) {
    case Style::MediumDateTime:
        result.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kMedium, locale));
        break;
    case Style::MediumDate:
        result.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
        break;
    case Style::Pattern: {
        UErrorCode status = U_ZERO_ERROR;
        result = std::make_unique<icu::SimpleDateFormat>(toUnicode(pattern), locale, status);
        if (U_FAILURE(status))
            result.reset();
        break;
    }
    }
    if (result)
        result->adoptTimeZone(timeZone(zone));
    // Patterns come from templates; a template that makes up endless ones starts the list anew.
    constexpr qsizetype kept = 64;
    if (made.size() >= kept)
        made.clear();
    return made.insert(key, std::shared_ptr<icu::DateFormat>(std::move(result)))->get();
}

static QString format(icu::DateFormat *formatter, const QDateTime &date)
{
    if (!formatter)
        return {};
    icu::UnicodeString text;
    formatter->format(UDate(date.toMSecsSinceEpoch()), text);
    return fromUnicode(text);
}

QString mediumDateTime(const QDateTime &date)
{
    return format(formatter(Style::MediumDateTime, QString(), applicationLocaleName()), date);
}

QString mediumDate(const QDateTime &date)
{
    return format(formatter(Style::MediumDate, QString(), applicationLocaleName()), date);
}

QString pattern(const QDateTime &date, const QString &pattern, const QString &localeName)
{
    return format(formatter(Style::Pattern, pattern, localeName.isEmpty() ? applicationLocaleName() : localeName.toLatin1()),
                  date);
}

} // namespace Vorlet::Render::DateFormat
