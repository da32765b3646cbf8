/*
 * Runs a value through a chain of filters, each result becoming the next one's input. FilterExpr
 * feeds it an expression's value, FilterNode the captured output of its body. Failures go to
 * state.fail with the line of the filter call, and the code counts on that call not returning.
 */
#include "filterexpr.h"

#include "filterbudget.h"
#include "renderstate.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Templating {

Value applyFilters(RenderState &state, const Value &input, const std::vector<FilterCall> &filters)
{
    const Value *value = &input; // the input is read in place, only results are kept
    Value current;
    QList<Value> arguments;
    for (const FilterCall &call : filters) {
        arguments.clear();
        for (const ExprPtr &argument : call.arguments)
            arguments.append(argument->eval(state));
        // Kept apart from current, because value may point to current while the filter is still
        // reading it.
        FilterResult result;
        (void)FilterBudget::takeRefusal();
        try {
            result = (*call.filter)(*value, arguments);
        } catch (const std::bad_alloc &) {
            state.fail(TemplateError::Kind::LimitExceeded, call.line,
                       u"The filter \"%1\" ran out of memory."_s.arg(call.name));
        }
        // A refusal noted during this call turns the filter's own error into an exceeded limit.
        if (!result)
            state.fail(FilterBudget::takeRefusal() ? TemplateError::Kind::LimitExceeded : TemplateError::Kind::Filter,
                       call.line,
                       u"The filter \"%1\" %2"_s.arg(call.name, result.error()));
        current = std::move(*result);
        value = &current;
        // Checked after each filter, so a text that grew too long does not reach the next one.
        state.checkLength(current, call.line);
    }
    // Without filters value still points to the input, which is then copied.
    return value == &current ? std::move(current) : *value;
}

Value FilterExpr::eval(RenderState &state) const
{
    Value scratch;
    return applyFilters(state, *m_input->lookup(state, scratch), m_filters);
}

void FilterNode::render(RenderState &state) const
{
    QString body = state.capture([&] { renderBody(state, m_body); });
    state.write(applyFilters(state, Value(std::move(body)), m_filters).toString());
}

} // namespace Vorlet::Templating
