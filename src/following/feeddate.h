#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace Vorlet::Following {

// The dates feeds carry, read as UTC instants; nothing for text that is not one.
namespace FeedDate {

// RFC 822 / RFC 2822 as RSS writes them: "Sat, 07 Sep 2002 09:42:31 GMT", weekday optional,
// two- or four-digit years, seconds optional, named zones (UT, GMT, EST, ..., military letters)
// or numeric offsets.
std::optional<QDateTime> fromRfc822(const QString &text);
// RFC 3339 as Atom and JSON Feed write them: "2002-09-07T09:42:31.5+02:00"; also a space for
// the "T" and a date alone (W3C-DTF, as RDF feeds write dc:date).
std::optional<QDateTime> fromRfc3339(const QString &text);
// Either form, the one named first tried first.
std::optional<QDateTime> fromRfc822OrRfc3339(const QString &text);
std::optional<QDateTime> fromRfc3339OrRfc822(const QString &text);

} // namespace FeedDate

} // namespace Vorlet::Following
