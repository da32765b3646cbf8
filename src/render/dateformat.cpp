#include "dateformat.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QLocale>
#include <QTimeZone>

#include <unicode/datefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <array>
#include <memory>
#include <mutex>
#include <optional>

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

// What names a formatter: its style, locale, time zone and pattern.
static QString formatterKey(Style style, const QString &pattern, const QByteArray &localeName, const QByteArray &zone)
{
    return QChar(char16_t(style)) + QString::fromLatin1(localeName) + u'\n' + QString::fromLatin1(zone) + u'\n'
           + pattern;
}

// Making a formatter reads locale data under a lock all of ICU shares, so a rebuild formatting
// dates of thousands of pages on several threads spent most of its time there. A formatter
// changes as it formats, so each thread keeps its own, one for each style, pattern, locale and
// time zone it met.
static icu::DateFormat *formatter(const QString &key, Style style, const QString &pattern, const QByteArray &localeName,
                                  const QByteArray &zone)
{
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

// The texts made so far, by formatter and instant, for all threads: the pages of a site show
// each article's dates again and again, in every list and at every rebuild, and finding a text
// costs far less than formatting it. Kept in shards, each with its own lock, so threads seldom
// wait for each other; a shard that grows past its share starts anew.
class FormattedTexts final
{
public:
    std::optional<QString> find(const QString &key, qint64 instant)
    {
        Shard &shard = shardFor(key, instant);
        const std::lock_guard lock(shard.lock);
        const auto found = shard.texts.constFind({key, instant});
        if (found == shard.texts.cend())
            return std::nullopt;
        return *found;
    }
    void keep(const QString &key, qint64 instant, const QString &text)
    {
        Shard &shard = shardFor(key, instant);
        const std::lock_guard lock(shard.lock);
        if (shard.texts.size() >= keptPerShard)
            shard.texts.clear();
        shard.texts.insert({key, instant}, text);
    }

private:
    static constexpr qsizetype keptPerShard = 4096;
    struct Shard
    {
        std::mutex lock;
        QHash<std::pair<QString, qint64>, QString> texts;
    };
    Shard &shardFor(const QString &key, qint64 instant)
    {
        return m_shards[qHashMulti(0, key, instant) % m_shards.size()];
    }
    std::array<Shard, 16> m_shards;
};

static FormattedTexts &formattedTexts()
{
    static FormattedTexts texts;
    return texts;
}

static QString format(Style style, const QString &pattern, const QByteArray &localeName, const QDateTime &date)
{
    const QByteArray zone = currentZoneId();
    const QString key = formatterKey(style, pattern, localeName, zone);
    const qint64 instant = date.toMSecsSinceEpoch();
    if (std::optional<QString> known = formattedTexts().find(key, instant))
        return *known;
    icu::DateFormat *made = formatter(key, style, pattern, localeName, zone);
    if (!made)
        return {};
    icu::UnicodeString text;
    made->format(UDate(instant), text);
    const QString result = fromUnicode(text);
    formattedTexts().keep(key, instant, result);
    return result;
}

QString mediumDateTime(const QDateTime &date)
{
    return format(Style::MediumDateTime, QString(), applicationLocaleName(), date);
}

QString mediumDate(const QDateTime &date)
{
    return format(Style::MediumDate, QString(), applicationLocaleName(), date);
}

QString pattern(const QDateTime &date, const QString &pattern, const QString &localeName)
{
    return format(Style::Pattern, pattern, localeName.isEmpty() ? applicationLocaleName() : localeName.toLatin1(), date);
}

} // namespace Vorlet::Render::DateFormat
