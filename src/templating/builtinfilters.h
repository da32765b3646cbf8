#pragma once

namespace Vorlet::Templating {

class FilterRegistry;

// Registers the engine's own filters: default, capitalize, uppercase, lowercase, join, split,
// indent, count, first, last, escape.
void addBuiltInFilters(FilterRegistry &registry);

} // namespace Vorlet::Templating
