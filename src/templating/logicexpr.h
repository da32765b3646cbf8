/*
 * Declares the logical and comparison expressions, which own their operands. They override test
 * beside eval, so a condition can be decided without first making a Value for the result.
 */
#pragma once

#include "expr.h"

namespace Vorlet::Templating {

class NotExpr final : public Expr
{
public:
    NotExpr(int line, ExprPtr operand) : Expr(line), m_operand(std::move(operand)) {}
    Value eval(RenderState &state) const override;
    bool test(RenderState &state) const override;

private:
    ExprPtr m_operand;
};

// `and` gives the first false operand or the last; `or` the first true one or the last.
class LogicExpr final : public Expr
{
public:
    LogicExpr(int line, bool isAnd, ExprPtr left, ExprPtr right)
        : Expr(line), m_isAnd(isAnd), m_left(std::move(left)), m_right(std::move(right))
    {}
    Value eval(RenderState &state) const override;
    // Must agree with the truth of what eval returns, or a condition would differ from the printed
    // value.
    bool test(RenderState &state) const override;

private:
    bool m_isAnd;
    ExprPtr m_left;
    ExprPtr m_right;
};

// ==, !=, <, >, <=, >=, in, not in.
class CompareExpr final : public Expr
{
public:
    enum class Op { Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual, In, NotIn };
    CompareExpr(int line, Op op, ExprPtr left, ExprPtr right)
        : Expr(line), m_op(op), m_left(std::move(left)), m_right(std::move(right))
    {}
    Value eval(RenderState &state) const override;
    // Values that cannot be ordered make all four ordering operators false, so `a < b` and `a >=
    // b` can both fail.
    bool test(RenderState &state) const override;

private:
    Op m_op;
    ExprPtr m_left;
    ExprPtr m_right;
};

} // namespace Vorlet::Templating
