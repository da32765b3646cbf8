#pragma once

#include <platform/result.h>
#include <templating/valuemap.h>

#include <QString>

#include <optional>

namespace Vorlet::Render {

struct SiteSnapshot;

// The web feed "rss.xml" and the podcast feed "podcast.xml" of a site, rendered from the one
// feed template the program carries (not from the site's template).
namespace SiteFeed {

// The context key of the address under which the site's pages are found.
inline constexpr auto rootPrefixKey = u"root_prefix";

// The feed template's text; on failure prints "Error reading RSS template: " and the error.
[[nodiscard]] std::optional<QString> loadRSSTemplate();

// The feed's context: the site document with every article (only those with audio for the
// podcast) and the address prefixes of the site.
[[nodiscard]] Templating::ValueMap context(const SiteSnapshot &site, bool podcast);

// Renders and writes the feed (atomically). Never fails its caller: a problem prints
// "Error rendering RSS: " and the error, leaves the previous file as it was, and is answered.
Result<> renderRSS(const SiteSnapshot &site, bool podcast);

// Renders both feeds of a site, the podcast only when `withPodcast`. Each item shows its
// article's HTML with absolute image addresses: those are worked out once, for both feeds, on
// several threads, before the renders go through the articles one by one.
void renderFeeds(const SiteSnapshot &site, bool withPodcast);

} // namespace SiteFeed

} // namespace Vorlet::Render
