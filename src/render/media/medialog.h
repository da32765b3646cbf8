#pragma once

#include <QDateTime>
#include <QMap>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>

namespace Vorlet::Render::MediaLog {

// A progress line of the article media steps, in the quoted debug form on standard output.
void debug(const QString &text);
// The few lines that are written as they are, without quotes.
void plain(const QString &text);

// ["a.png", "b.jpg"]; a missing list reads as [].
QString listNotation(const std::optional<QStringList> &list);
// ["a.png": "Qm..."]; an empty or missing map reads as [:].
QString dictionaryNotation(const std::optional<QMap<QString, QString>> &map);
// A floating-point number the way the progress lines show it: 1200.0, 0.5.
QString number(double value);
// (1600.0, 1200.0)
QString size(const QSizeF &size);
// 2026-12-19 04:08:45 +0000
QString date(const QDateTime &date);

} // namespace Vorlet::Render::MediaLog
