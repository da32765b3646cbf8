#pragma once

namespace Vorlet::Render::ContextKeys {

// Keys that the page renders, the site render and every site template share; their names are
// the program's choice, so they are written once here.
inline constexpr auto hasPodcast = u"has_podcast";   // the site has an article with audio
inline constexpr auto tagName = u"tag_name";         // a tag page's display name of its tag
inline constexpr auto tagArticles = u"tag_articles"; // the tags page's map of tag to articles

} // namespace Vorlet::Render::ContextKeys
