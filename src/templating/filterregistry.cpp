/*
 * Stores filters by name and hands out pointers to them. The built-in set is made once and shared
 * as const, while withBuiltIns gives a separate registry that can be added to.
 */
#include "filterregistry.h"

#include "builtinfilters.h"

namespace Vorlet::Templating {

FilterRegistry FilterRegistry::withBuiltIns()
{
    FilterRegistry registry;
    addBuiltInFilters(registry);
    return registry;
}

std::shared_ptr<const FilterRegistry> FilterRegistry::builtIns()
{
    static const std::shared_ptr<const FilterRegistry> shared =
        std::make_shared<const FilterRegistry>(withBuiltIns());
    return shared;
}

void FilterRegistry::add(const QString &name, Filter filter)
{
    m_filters.insert(name, std::move(filter));
}

const Filter *FilterRegistry::find(const QString &name) const
{
    const auto found = m_filters.constFind(name);
    // Points into the hash itself, so adding filters afterwards may leave it dangling.
    return found == m_filters.cend() ? nullptr : &*found;
}

QList<QString> FilterRegistry::names() const
{
    return m_filters.keys();
}

} // namespace Vorlet::Templating
