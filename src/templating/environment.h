#pragma once

// The template engine: templates of the Django/Jinja family with variables, filters and tags.
//
//     using namespace Vorlet::Templating;
//
//     // The program's filters come after the built-in ones; a later `escape` replaces the
//     // built-in one. Build the registry once and share it.
//     FilterRegistry filters = FilterRegistry::withBuiltIns();
//     filters.add(u"shout"_s, [](const Value &v, const QList<Value> &) -> FilterResult {
//         return Value(v.toString().toUpper() + u"!"_s);
//     });
//     auto shared = std::make_shared<const FilterRegistry>(std::move(filters));
//
//     // Pages: templates by name from a template folder's "templates".
//     Environment pages(shared, std::make_shared<FileSystemLoader>(folder + u"/templates"_s));
//     ValueMap context{{u"page_title"_s, u"Home"_s},
//                      {u"articles"_s, Value::List{article1, article2}}}; // records, see RecordAdapter
//     TemplateResult<QString> html = pages.render(u"index.html"_s, context);
//     if (!html)
//         return fail(html.error().toError()); // "index.html, line 4: Unknown filter ..."
//
//     // A snippet from a string, built-in filters only, no include or extends.
//     Environment snippets;
//     TemplateResult<QString> text = snippets.renderString(u"{{ page_title|uppercase }}"_s, context);
//
// Syntax: {{ expression }}, {% tag %}, {# comment #}. An expression is a literal ("text",
// 'text', 12, 1.5, true, false, none), a name with attributes (article.title, list.0), a
// filter chain (value|default:"x"|join:", "), and in `if` also and, or, not, ==, !=, <, >,
// <=, >=, in, not in and parentheses. Tags: if/elif/else/endif; for x in list (for key, value
// in map) with empty and endfor, and forloop.counter, counter0, first, last, length; include
// "name"; extends "name" with block/endblock and block.super; filter name|name:arg /
// endfilter; now "yyyy-MM-dd" (a Qt date pattern, local time).
//
// There is no autoescape and no whitespace trimming; an undefined name renders as nothing.

#include "filesystemloader.h" // the whole public interface comes with this header
#include "filterregistry.h"
#include "loader.h"
#include "recordadapter.h"
#include "renderlimits.h"
#include "templateerror.h"
#include "value.h"
#include "valuemap.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>

namespace Vorlet::Templating {

class ParsedTemplate;

// Filters, a loader and the cache of parsed templates. All functions are const and may be
// called from several threads at once on one environment.
class Environment final
{
    Q_DISABLE_COPY_MOVE(Environment)
public:
    // Without a loader, `include` and `extends` fail with TemplateNotFound.
    explicit Environment(std::shared_ptr<const FilterRegistry> filters = FilterRegistry::builtIns(),
                         std::shared_ptr<const Loader> loader = nullptr,
                         RenderLimits limits = {});
    ~Environment();

    // Renders the loader's template `name`. Parsed templates (and the ones they include or
    // extend) are kept for later renders in this environment.
    [[nodiscard]] TemplateResult<QString> render(const QString &name,
                                                 const ValueMap &context) const;
    // Renders template text; `name` is only used in errors. The text is not cached.
    [[nodiscard]] TemplateResult<QString> renderString(const QString &source,
                                                       const ValueMap &context,
                                                       const QString &name = QString()) const;

    const FilterRegistry &filters() const { return *m_filters; }
    const Loader *loader() const { return m_loader.get(); }
    const RenderLimits &limits() const { return m_limits; }

    // Parses (or takes from the cache) the loader's template `name`. Used by the renderer for
    // include and extends.
    [[nodiscard]] TemplateResult<std::shared_ptr<const ParsedTemplate>>
    load(const QString &name) const;

private:
    std::shared_ptr<const FilterRegistry> m_filters;
    std::shared_ptr<const Loader> m_loader;
    RenderLimits m_limits;
    mutable QMutex m_cacheMutex;
    mutable QHash<QString, std::shared_ptr<const ParsedTemplate>> m_cache;
};

} // namespace Vorlet::Templating
