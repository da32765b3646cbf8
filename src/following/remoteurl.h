#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace Vorlet::Following {

// Addresses as they come in feeds and pages: text made into URLs the strict way, and the one
// rule for which of them are ever fetched.
namespace RemoteUrl {

// A URL (absolute or relative) from text. Letters outside ASCII are percent-encoded as UTF-8
// (an IRI becomes its URI); text with spaces, control characters, characters a URL never holds
// (" < > \ ^ ` { | }) or a stray "%" is no URL.
std::optional<QUrl> fromText(const QString &text);
// `reference` resolved against `base` (RFC 3986, section 5.2).
std::optional<QUrl> resolved(const QUrl &base, const QString &reference);
// A relative reference with every character a URL does not allow percent-encoded as UTF-8
// (spaces, letters outside ASCII, " < > \ ^ ` { | }); "%XX", "?", "#" and the rest stay.
QString encodedReference(const QString &reference);
// The fetch policy for every address that comes from remote content: http or https with a
// host. Anything else (file:, data:, ftp:, qrc:, ...) counts as no address at all.
bool isFetchable(const QUrl &url);

} // namespace RemoteUrl

} // namespace Vorlet::Following
