#pragma once

#include <platform/result.h>

#include <QString>
#include <QStringList>

namespace Vorlet::App {

// The "vorlet://" links that Share hands out ("vorlet://" and a site's IPNS name), opened with
// the application from a browser or a later launch. The text comes from outside: it is bounded
// and checked before anything looks it up.
namespace SiteLink {

// Longer than any name, DNSLink domain or web address a site is followed by.
inline constexpr qsizetype maximumLength = 2048;

// True for a text in the link's scheme ("vorlet:", any letter case), good or bad.
[[nodiscard]] bool isSiteLink(const QString &text);
// The site's name a good link carries, without the scheme, the trailing "/" or the spaces around;
// else what is wrong with the link, to show.
[[nodiscard]] Result<QString> siteName(const QString &link);

// A launch's arguments as the running application takes them: links as written, files (paths or
// "file:" addresses) as absolute paths; an argument holding a NUL is left out.
[[nodiscard]] QStringList handedOver(const QStringList &arguments);

} // namespace SiteLink

} // namespace Vorlet::App
