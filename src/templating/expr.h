#pragma once

#include "value.h"

#include <memory>

namespace Vorlet::Templating {

class RenderState;

// An expression of a template: gives a value.
class Expr
{
public:
    explicit Expr(int line) : m_line(line) {}
    virtual ~Expr() = default;
    virtual Value eval(RenderState &state) const = 0;
    // The value without a copy where it already lives (the context, a loop variable), else
    // made in `scratch`. Valid until the render state or `scratch` changes.
    virtual const Value *lookup(RenderState &state, Value &scratch) const
    {
        scratch = eval(state);
        return &scratch;
    }
    // Truth as `if` sees it, without making a value where that can be avoided.
    virtual bool test(RenderState &state) const
    {
        Value scratch;
        return lookup(state, scratch)->isTrue();
    }
    int line() const { return m_line; }

private:
    int m_line;
};

using ExprPtr = std::unique_ptr<Expr>;

class LiteralExpr final : public Expr
{
public:
    LiteralExpr(int line, Value value) : Expr(line), m_value(std::move(value)) {}
    Value eval(RenderState &) const override { return m_value; }

private:
    Value m_value;
};

} // namespace Vorlet::Templating
