/*
 * Turns the date text of feeds into UTC instants, or into nothing when the text does not fit. A
 * regular expression per format picks the text apart, zoneOffset() turns the zone into seconds
 * east of UTC, and makeDate() checks the ranges and subtracts that offset. No text matches both
 * patterns, as one wants a month name where the other wants digits, so the order in which the
 * combined functions try them does not change the result.
 */
#include "feeddate.h"

#include <QRegularExpression>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace Vorlet::Following::FeedDate {

static std::optional<QDateTime> makeDate(int year, int month, int day, int hour, int minute, int second,
                                         int millisecond, int offsetSeconds)
{
    const QDate date(year, month, day);
    if (!date.isValid() || hour > 24 || minute > 59 || second > 60)
        return std::nullopt;
    // 24:00 is the end of the day; a leap second counts as the last second of its minute.
    const bool endOfDay = hour == 24;
    if (endOfDay && (minute != 0 || second != 0))
        return std::nullopt;
    // Clamping turns 23:59:60 into 23:59:59, as QTime has no second 60. Hour 24 is built as 00:00
    // and moved on by a day below, so 24:00 on 31 December becomes 00:00 on 1 January.
    const QTime time(endOfDay ? 0 : hour, minute, qMin(second, 59), millisecond);
    QDateTime result(date, time, Qt::UTC);
    if (endOfDay)
        result = result.addDays(1);
    // Local time minus its offset is UTC: 09:42 at +02:00 (7200 seconds) becomes 07:42, and 09:42
    // EST (-18000 seconds) becomes 14:42.
    return result.addSecs(-offsetSeconds);
}

static std::optional<int> zoneOffset(const QString &zone)
{
    static const QHash<QString, int> named{
        {u"UT"_s, 0},      {u"UTC"_s, 0},     {u"GMT"_s, 0},     {u"Z"_s, 0},
        {u"EST"_s, -5 * 60}, {u"EDT"_s, -4 * 60}, {u"CST"_s, -6 * 60}, {u"CDT"_s, -5 * 60},
        {u"MST"_s, -7 * 60}, {u"MDT"_s, -6 * 60}, {u"PST"_s, -8 * 60}, {u"PDT"_s, -7 * 60},
    };
    const QString upper = zone.toUpper();
    if (const auto it = named.constFind(upper); it != named.constEnd())
        return *it * 60;
    if (upper.size() == 5 && (upper.at(0) == u'+' || upper.at(0) == u'-')) {
        bool ok = false;
        const int digits = upper.mid(1).toInt(&ok);
        if (!ok)
            return std::nullopt;
        // The four digits were read as one number: "+0530" gives 530, then 5 * 60 + 30 = 330
        // minutes, returned as 19800 seconds.
        const int minutes = (digits / 100) * 60 + digits % 100;
        if (digits % 100 > 59)
            return std::nullopt;
        return (upper.at(0) == u'-' ? -minutes : minutes) * 60;
    }
    if (upper.size() == 6 && (upper.at(0) == u'+' || upper.at(0) == u'-') && upper.at(3) == u':')
        return zoneOffset(upper.left(3) + upper.mid(4));
    // RFC 822's military zones carry no reliable sign in practice (RFC 2822 section 4.3): UTC.
    if (upper.size() == 1 && upper.at(0) >= u'A' && upper.at(0) <= u'Z' && upper.at(0) != u'J')
        return 0;
    return std::nullopt;
}

std::optional<QDateTime> fromRfc822(const QString &text)
{
    static const QRegularExpression pattern(
        u"^\\s*(?:[A-Za-z]{2,9}\\s*,?\\s*)?([0-9]{1,2})[\\s-]+([A-Za-z]{3,9})\\.?[\\s-]+([0-9]{2,4})\\s+"
        "([0-9]{1,2}):([0-9]{2})(?::([0-9]{2}))?(?:\\.[0-9]+)?\\s*([A-Za-z]{1,5}|[+-][0-9]{2}:?[0-9]{2})?\\s*$"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    static const QStringList months{u"jan"_s, u"feb"_s, u"mar"_s, u"apr"_s, u"may"_s, u"jun"_s,
                                    u"jul"_s, u"aug"_s, u"sep"_s, u"oct"_s, u"nov"_s, u"dec"_s};
    // A name that is not in the list gives -1 + 1 = 0, so 0 means no such month. Only the first
    // three letters count: "Sept" and "September" both give 9.
    const int month = int(months.indexOf(match.captured(2).left(3).toLower())) + 1;
    if (month == 0)
        return std::nullopt;
    int year = match.captured(3).toInt();
    const qsizetype yearDigits = match.captured(3).size();
    // Two-digit years pivot at 50: 02 is 2002 and 99 is 1999. Three digits count from 1900, so 102
    // is 2002.
    if (yearDigits == 2)
        year += year < 50 ? 2000 : 1900;
    else if (yearDigits == 3)
        year += 1900;
    const QString zone = match.captured(7);
    // A missing zone reads as UTC, but a zone that is given and not understood rejects the whole
    // date.
    const std::optional<int> offset = zone.isEmpty() ? std::optional<int>(0) : zoneOffset(zone);
    if (!offset)
        return std::nullopt;
    return makeDate(year, month, match.captured(1).toInt(), match.captured(4).toInt(), match.captured(5).toInt(),
                    match.captured(6).toInt(), 0, *offset);
}

std::optional<QDateTime> fromRfc3339(const QString &text)
{
    static const QRegularExpression pattern(
        u"^\\s*([0-9]{4})-([0-9]{2})-([0-9]{2})(?:[Tt ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?"
        "\\s*([Zz]|[+-][0-9]{2}(?::?[0-9]{2})?)?)?\\s*$"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    int offset = 0;
    const QString zone = match.captured(8);
    if (!zone.isEmpty() && zone != u"Z"_s && zone != u"z"_s) {
        // An hour-only offset is padded first, "+02" to "+0200", because zoneOffset() has no
        // three-character form.
        const std::optional<int> parsed = zoneOffset(zone.size() == 3 ? zone + u"00"_s : zone);
        if (!parsed)
            return std::nullopt;
        offset = *parsed;
    }
    // The fraction is cut or filled to three digits: "5" becomes 500 and "123456" becomes 123.
    const int millisecond = match.captured(7).isEmpty() ? 0 : match.captured(7).left(3).leftJustified(3, u'0').toInt();
    // Groups that took no part in the match are empty and convert to 0, so a date alone becomes
    // midnight UTC.
    return makeDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                    match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), millisecond,
                    offset);
}

std::optional<QDateTime> fromRfc822OrRfc3339(const QString &text)
{
    if (std::optional<QDateTime> date = fromRfc822(text))
        return date;
    return fromRfc3339(text);
}

std::optional<QDateTime> fromRfc3339OrRfc822(const QString &text)
{
    if (std::optional<QDateTime> date = fromRfc3339(text))
        return date;
    return fromRfc822(text);
}

} // namespace Vorlet::Following::FeedDate
