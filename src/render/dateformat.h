#pragma once

#include <QDateTime>
#include <QString>

namespace Vorlet::Render {

// Date texts as the filters write them, through ICU so that the medium styles and the Unicode
// date patterns mean what they mean on every platform. All use the system's current time
// zone; the locale is the application's locale unless one is named ("en_US_POSIX").
namespace DateFormat {

QString mediumDateTime(const QDateTime &date);
QString mediumDate(const QDateTime &date);
QString pattern(const QDateTime &date, const QString &pattern, const QString &localeName = {});

} // namespace DateFormat

} // namespace Vorlet::Render
