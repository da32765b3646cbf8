#include "dateformat.h"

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

static icu::Locale applicationLocale()
{
    return icu::Locale(QLocale().name().toLatin1().constData());
}

static icu::TimeZone *currentTimeZone()
{
    // The zone the rest of the application shows times in (TZ, else the system's setting).
    const QByteArray id = QTimeZone::systemTimeZoneId();
    if (!id.isEmpty()) {
        icu::TimeZone *zone = icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.constData()));
        if (*zone != icu::TimeZone::getUnknown())
            return zone;
        delete zone;
    }
    return icu::TimeZone::createDefault();
}

static QString format(icu::DateFormat *formatter, const QDateTime &date)
{
    std::unique_ptr<icu::DateFormat> owner(formatter);
    if (!formatter)
        return {};
    formatter->adoptTimeZone(currentTimeZone());
    icu::UnicodeString text;
    formatter->format(UDate(date.toMSecsSinceEpoch()), text);
    return fromUnicode(text);
}

QString mediumDateTime(const QDateTime &date)
{
    return format(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium,
                                                          icu::DateFormat::kMedium,
                                                          applicationLocale()),
                  date);
}

QString mediumDate(const QDateTime &date)
{
    return format(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, applicationLocale()),
                  date);
}

QString pattern(const QDateTime &date, const QString &pattern, const QString &localeName)
{
    const icu::Locale locale = localeName.isEmpty()
                                   ? applicationLocale()
                                   : icu::Locale(localeName.toLatin1().constData());
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(toUnicode(pattern), locale, status);
    if (U_FAILURE(status))
        return {};
    return format(formatter.release(), date);
}

} // namespace Vorlet::Render::DateFormat
