/*
 * Holds parsed filter calls and the two places that use them, an expression and a block of output.
 * Both own their calls and argument expressions, and both pass them to applyFilters, so filters
 * behave alike in either place.
 */
#pragma once

#include "expr.h"
#include "filterregistry.h"
#include "nodebase.h"

#include <QString>

#include <vector>

namespace Vorlet::Templating {

struct FilterCall
{
    QString name;
    // Not owned, and called without a null check: it must be set, and its registry must outlive
    // this call.
    const Filter *filter = nullptr;
    std::vector<ExprPtr> arguments;
    int line = 0;
};

// Arguments are evaluated just before their own filter runs, so those of a later filter are not
// evaluated when an earlier one fails.
Value applyFilters(RenderState &state, const Value &input, const std::vector<FilterCall> &filters);

// expression|filter|filter...
class FilterExpr final : public Expr
{
public:
    FilterExpr(int line, ExprPtr input, std::vector<FilterCall> filters)
        : Expr(line), m_input(std::move(input)), m_filters(std::move(filters))
    {}
    Value eval(RenderState &state) const override;

private:
    ExprPtr m_input;
    std::vector<FilterCall> m_filters;
};

// filter: its body's output through the filters.
class FilterNode final : public Node
{
public:
    FilterNode(int line, std::vector<FilterCall> filters, Body body)
        : Node(line), m_filters(std::move(filters)), m_body(std::move(body))
    {}
    void render(RenderState &state) const override;

private:
    std::vector<FilterCall> m_filters;
    Body m_body;
};

} // namespace Vorlet::Templating
