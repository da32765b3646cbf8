#pragma once

#include "value.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include <tl/expected.hpp>

namespace Vorlet::Templating {

// A filter gets the value before the bar (null when absent) and the arguments after the colon,
// already evaluated. It returns the new value, or a message saying why it cannot; the engine
// adds the template's name and line. Filters run on several threads at once and must not keep
// state between calls.
using FilterResult = tl::expected<Value, QString>;
using Filter = std::function<FilterResult(const Value &value, const QList<Value> &arguments)>;

// The filters an environment offers, by name. Built once, then shared read-only through
// std::shared_ptr<const FilterRegistry> by every environment and thread that uses it.
class FilterRegistry final
{
public:
    FilterRegistry() = default; // no filters at all

    // default, capitalize, uppercase, lowercase, join, split, indent, count, first, last,
    // escape.
    static FilterRegistry withBuiltIns();
    // One shared instance of withBuiltIns(), made on first use (safe from any thread).
    static std::shared_ptr<const FilterRegistry> builtIns();

    // Adds or replaces a filter: a later registration under a name wins over an earlier one,
    // the built-in ones included.
    void add(const QString &name, Filter filter);
    const Filter *find(const QString &name) const; // nullptr when unknown
    QList<QString> names() const;

private:
    QHash<QString, Filter> m_filters;
};

} // namespace Vorlet::Templating
