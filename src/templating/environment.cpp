/*
 * Turns a template name or template text into rendered output. Text is parsed for a single render,
 * while a named template goes through load, which asks the cache first, then the loader and the
 * parser. Both ways end in renderParsed, which runs the template with a state and a budget of its
 * own. Failures leave as error results, including the exceptions that rendering uses and failed
 * allocations in parsing and rendering. The mutex guards only the cache.
 */
#include "environment.h"

#include "filterbudget.h"
#include "parsedtemplate.h"
#include "parser.h"
#include "renderstate.h"

#include <QMutexLocker>

using namespace Qt::StringLiterals;

namespace Vorlet::Templating {

// A null filter registry is replaced by the built-in one, so filters() can always dereference it.
// The loader may stay null.
Environment::Environment(std::shared_ptr<const FilterRegistry> filters,
                         std::shared_ptr<const Loader> loader, RenderLimits limits)
    : m_filters(filters ? std::move(filters) : FilterRegistry::builtIns()),
      m_loader(std::move(loader)), m_limits(limits)
{}

Environment::~Environment() = default;

static TemplateError outOfMemory(const QString &name)
{
    return TemplateError{TemplateError::Kind::LimitExceeded, name, 0,
                         u"The template needs more memory than there is."_s};
}

// Parses, turning an allocation failure into an error of the template.
static TemplateResult<std::shared_ptr<const ParsedTemplate>>
parse(const QString &source, const QString &name, const std::shared_ptr<const FilterRegistry> &filters)
{
    try {
        return Parser::parse(source, name, filters);
    } catch (const std::bad_alloc &) {
        return tl::unexpected(outOfMemory(name));
    }
}

TemplateResult<std::shared_ptr<const ParsedTemplate>> Environment::load(const QString &name) const
{
    {
        // The lock ends with this block, so other threads are not held up while a template is
        // loaded and parsed.
        const QMutexLocker locker(&m_cacheMutex);
        const auto cached = m_cache.constFind(name);
        if (cached != m_cache.cend())
            return *cached;
    }
    if (!m_loader)
        return tl::unexpected(TemplateError{TemplateError::Kind::TemplateNotFound, name, 0,
                                            u"Template \"%1\" not found: there is no template "
                                            "folder here."_s.arg(name)});
    TemplateResult<QString> source = m_loader->source(name);
    // Failures are not stored: the next call asks the loader again.
    if (!source)
        return tl::unexpected(source.error());
    TemplateResult<std::shared_ptr<const ParsedTemplate>> parsed =
        parse(*source, name, m_filters);
    if (!parsed)
        return parsed;
    // Two threads may have parsed the same template; the first one stored is kept.
    const QMutexLocker locker(&m_cacheMutex);
    // value() gives the entry another thread stored meanwhile, or else this one, and insert writes
    // it back. All callers thus share one parsed template and its remembered output length.
    return *m_cache.insert(name, m_cache.value(name, *parsed));
}

static TemplateResult<QString> renderParsed(const Environment &environment,
                                            const ParsedTemplate &parsed,
                                            const ValueMap &context)
{
    // Room made ahead of time, at most this much (characters).
    static constexpr qsizetype maxReserved = 4 << 20;
    RenderState state(environment, context);
    // Created after `state`, whose steps it is given, and so destroyed before it.
    const FilterBudget::Scope budget(environment.limits(), state.steps);
    try {
        // The length of the last output is only a hint for the reservation, so relaxed ordering is
        // enough. The reservation is inside the try because it can itself run out of memory.
        state.output.reserve(std::min(parsed.lastOutputLength.load(std::memory_order_relaxed),
                                      maxReserved));
        state.renderTemplate(parsed);
    } catch (const TemplateFailure &failure) {
        return tl::unexpected(failure.error);
    } catch (const std::bad_alloc &) {
        return tl::unexpected(outOfMemory(parsed.name));
    }
    // Reached only after a complete render. Of several renders at once the last to store wins,
    // which affects only later reservations.
    parsed.lastOutputLength.store(state.output.size(), std::memory_order_relaxed);
    return state.output.take();
}

TemplateResult<QString> Environment::render(const QString &name, const ValueMap &context) const
{
    const TemplateResult<std::shared_ptr<const ParsedTemplate>> parsed = load(name);
    if (!parsed)
        return tl::unexpected(parsed.error());
    // The local shared pointer keeps the template alive for the whole render.
    return renderParsed(*this, **parsed, context);
}

TemplateResult<QString> Environment::renderString(const QString &source, const ValueMap &context,
                                                  const QString &name) const
{
    const TemplateResult<std::shared_ptr<const ParsedTemplate>> parsed =
        parse(source, name, m_filters);
    if (!parsed)
        return tl::unexpected(parsed.error());
    return renderParsed(*this, **parsed, context);
}

} // namespace Vorlet::Templating
