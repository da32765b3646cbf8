#pragma once

#include "sitesnapshot.h"

#include <platform/result.h>
#include <templating/valuemap.h>

#include <QString>

#include <optional>

namespace Vorlet::Render {

class PageStage;

// The web feed "rss.xml" and the podcast feed "podcast.xml" of a site, rendered from the one
// feed template the program carries (not from the site's template).
namespace SiteFeed {

// The context key of the address under which the site's pages are found.
inline constexpr auto rootPrefixKey = u"root_prefix";

// The feed template's text; on failure prints "Error reading RSS template: " and the error.
[[nodiscard]] std::optional<QString> loadRSSTemplate();

// The feed's context: the site document with every article (only those with audio for the
// podcast) and the address prefixes of the site. The articles' fields are taken from `fields`
// where it holds them (the render made them for its pages), else made here.
[[nodiscard]] Templating::ValueMap context(const SiteSnapshot &site, bool podcast,
                                          const ArticleFieldValues &fields = {});

// Renders and writes the feed (atomically). Never fails its caller: a problem prints
// "Error rendering RSS: " and the error, leaves the previous file as it was, and is answered.
// With a `stage`, the feed waits there until the stage is committed.
Result<> renderRSS(const SiteSnapshot &site, bool podcast, const ArticleFieldValues &fields = {},
                   PageStage *stage = nullptr);

// Renders both feeds of a site, the podcast only when `withPodcast`. Each item shows its
// article's HTML with absolute image addresses: those are worked out once, for both feeds, on
// several threads, before the renders go through the articles one by one.
void renderFeeds(const SiteSnapshot &site, bool withPodcast, const ArticleFieldValues &fields = {},
                 PageStage *stage = nullptr);

// Where the site's pages are found ("root_prefix"): its own domain, else the public gateway's
// address of its name. The feeds put it before a picture's address in an article's HTML.
[[nodiscard]] QString rootPrefix(const std::optional<QString> &publicDomainHost, const QString &publicGateway,
                                 const QString &ipns);

} // namespace SiteFeed

} // namespace Vorlet::Render
