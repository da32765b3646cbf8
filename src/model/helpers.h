#pragma once

#include <platform/filename.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace Vorlet::Model {

// A reference that does not keep its object alive: the holder must not outlive the object.
template<typename T>
struct Unowned
{
    T *value = nullptr;
};

// Query parameters in the order they are written (no sorting).
using QueryParameters = QList<std::pair<QString, QString>>;

// The machine field of uname(), trimmed; nothing when it cannot be read or is not 7-bit text.
std::optional<QString> machineHardwareName();
// The machine name as the node binaries are named: Linux says "aarch64" for "arm64".
QString normalizedMachineName(const QString &machine);
// normalizedMachineName() of this machine, or an empty string when uname gives nothing.
QString normalizedMachineName();

// `text` without \ / : * ? " < > |, newlines, control and unassigned characters.
using Vorlet::sanitizedFileName;
// The letters of a name's tile: the name split at every space or tab (not at line breaks), the
// first character of each part capitalised, the first two of these.
QString nameInitials(const QString &name);
// A lower-case, accent-free slug: separators become single "-", none at either end.
QString slugified(const QString &text);

// `text` percent-encoded in full: only A-Z a-z 0-9 - . _ ~ stay.
QString percentEncoded(const QString &text);
// A file name as one segment of a URL path ("My Episode.mp3" -> "My%20Episode.mp3"): every
// address the pages, feeds and documents make of a file name goes through here, once.
QString urlPathSegment(const QString &fileName);
// "key=value&key=value", each key and value percent-encoded except A-Z a-z 0-9 - . _ ~.
QString urlQueryString(const QueryParameters &parameters);
// The URL, "?" and urlQueryString(parameters) (a lone "?" when there are none).
QUrl appendingQueryParameters(const QUrl &url, const QueryParameters &parameters);

// Ends with ".com", ".co", ".net", ".org", ".io" or ".xyz" (case-sensitive).
bool hasCommonDomainSuffix(const QString &text);
// The normalised URL ("." and ".." segments resolved) without its fragment.
QString absoluteStringWithoutFragment(const QUrl &url);
// "5 min. ago", "in 2 days", ... relative to `now`; the time of day when that gives nothing.
QString relativeDescription(const QDateTime &date,
                            const QDateTime &now = QDateTime::currentDateTimeUtc());

// A 2xx status.
constexpr bool isHttpOk(int status)
{
    return status >= 200 && status < 300;
}

} // namespace Vorlet::Model
