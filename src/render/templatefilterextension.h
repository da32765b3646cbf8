#pragma once

#include <templating/filterregistry.h>

#include <memory>

namespace Vorlet::Render {

// The engine's built-in filters and, registered after them (so "escape" is ours), the
// program's own: md2html, absoluteImageURL, formatDate, formatDateC, ymd, mdyydot, hhmmss,
// rfc822, escapejs, escape, darkSchemeAccent. Made once on first use, from any thread, and shared read-only by
// every page and feed render. No filter fails: a value of another kind comes back unchanged
// (hhmmss gives "00:00:00", escapejs and darkSchemeAccent the empty text).
std::shared_ptr<const Templating::FilterRegistry> templateFilterExtension();

} // namespace Vorlet::Render
