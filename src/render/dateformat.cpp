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

// Asked for every date a page shows: the name is made again only when the locale changed.
static QByteArray applicationLocaleName()
{
    thread_local std::optional<std::pair<QLocale, QByteArray>> last;
    const QLocale current;
    if (!last || last->first != current)
        last.emplace(current, current.name().toLatin1());
    return last->second;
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

// What one thread has formatted lately: its formatters by number, and the texts it made by
// formatter number and instant. A list page shows dozens of dates and a site thousands; finding
// one here builds no name, hashes no text and takes no lock. The numbers start anew with the texts.
class ThreadTexts final
{
public:
    // The number of the formatter with these settings, and its name.
    std::pair<qsizetype, const QString *> formatterFor(Style style, const QString &pattern, const QByteArray &localeName,
                                                      const QByteArray &zone)
    {
        for (qsizetype i = 0; i < m_formatters.size(); ++i) {
            const Formatter &known = m_formatters.at(i);
            if (known.style == style && known.pattern == pattern && known.localeName == localeName && known.zone == zone)
                return {i, &known.key};
        }
        if (m_formatters.size() >= keptFormatters)
            clear();
        m_formatters.append({style, pattern, localeName, zone, formatterKey(style, pattern, localeName, zone)});
        return {m_formatters.size() - 1, &m_formatters.constLast().key};
    }
    const QString *find(qsizetype formatter, qint64 instant) const
    {
        const auto found = m_texts.constFind({formatter, instant});
        return found == m_texts.cend() ? nullptr : &*found;
    }
    void keep(qsizetype formatter, qint64 instant, const QString &text)
    {
        if (m_texts.size() >= keptTexts) {
            // The numbers stay: the formatters are all still here.
            m_texts.clear();
        }
        m_texts.insert({formatter, instant}, text);
    }

private:
    static constexpr qsizetype keptFormatters = 64;
    static constexpr qsizetype keptTexts = 8192;
    struct Formatter
    {
        Style style;
        QString pattern;
        QByteArray localeName;
        QByteArray zone;
        QString key;
    };
    void clear()
    {
        m_formatters.clear();
        m_texts.clear();
    }
    QList<Formatter> m_formatters;
    QHash<std::pair<qsizetype, qint64>, QString> m_texts;
};

static QString format(Style style, const QString &pattern, const QByteArray &localeName, const QDateTime &date)
{
    thread_local ThreadTexts mine;
    const QByteArray zone = currentZoneId();
    const auto [number, key] = mine.formatterFor(style, pattern, localeName, zone);
    const qint64 instant = date.toMSecsSinceEpoch();
    if (const QString *made = mine.find(number, instant))
        return *made;
    if (std::optional<QString> known = formattedTexts().find(*key, instant)) {
        mine.keep(number, instant, *known);
        return *known;
    }
    icu::DateFormat *made = formatter(*key, style, pattern, localeName, zone);
    if (!made)
        return {};
    icu::UnicodeString text;
    made->format(UDate(instant), text);
    const QString result = fromUnicode(text);
    formattedTexts().keep(*key, instant, result);
    mine.keep(number, instant, result);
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
