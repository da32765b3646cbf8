#pragma once

#include <QString>

namespace Vorlet::SiteTemplates {

// The name a window shows for the template stored as `name`. The edition's own built-in template
// keeps its stored name in site records, in the library and in its "template.json" in either
// edition, and is called by the running edition's name; every other template by its own.
[[nodiscard]] QString shownName(const QString &name);

} // namespace Vorlet::SiteTemplates
