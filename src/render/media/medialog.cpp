/*
 * Formats values for the media steps' progress lines and passes finished lines on to the two print
 * channels. The notation functions only build strings, which callers join into a message.
 */
#include "medialog.h"

#include <platform/debugprint.h>
#include <platform/printgathering.h>

#include <QLocale>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace Vorlet::Render::MediaLog {

void debug(const QString &text)
{
    debugPrint(text);
}

void plain(const QString &text)
{
    PrintGathering::print(text.toUtf8() + '\n');
}

static QString quoted(const QString &text)
{
    QString escaped = text;
    // Backslashes go first; otherwise those added in front of quotes would be doubled. The text
    // a"b becomes a\"b.
    escaped.replace(u'\\', u"\\\\"_s).replace(u'"', u"\\\""_s);
    return u'"' + escaped + u'"';
}

QString listNotation(const std::optional<QStringList> &list)
{
    QStringList items;
    if (list) {
        for (const QString &item : *list)
            items.append(quoted(item));
    }
    return u'[' + items.join(u", "_s) + u']';
}

QString dictionaryNotation(const std::optional<QMap<QString, QString>> &map)
{
    if (!map || map->isEmpty())
        return u"[:]"_s;
    QStringList items;
    // QMap iterates in key order, so equal maps always print alike.
    for (auto it = map->cbegin(); it != map->cend(); ++it)
        items.append(quoted(it.key()) + u": "_s + quoted(it.value()));
    return u'[' + items.join(u", "_s) + u']';
}

QString number(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // A whole number gets ".0" to read as floating point: 1200 becomes 1200.0, while 0.5, exponent
    // forms, infinities and NaN stay unchanged.
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u"inf"_s)
        && !text.contains(u"nan"_s)) {
        text += u".0"_s;
    }
    return text;
}

QString size(const QSizeF &size)
{
    return u'(' + number(size.width()) + u", "_s + number(size.height()) + u')';
}

QString date(const QDateTime &date)
{
    // Converted to UTC first so that the fixed offset is true: 06:08:45 at +02:00 prints as
    // 04:08:45 +0000.
    return date.toTimeZone(QTimeZone::utc()).toString(u"yyyy-MM-dd HH:mm:ss"_s) + u" +0000"_s;
}

} // namespace Vorlet::Render::MediaLog
