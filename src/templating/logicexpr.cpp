/*
 * Evaluates negation, `and`/`or` and comparisons. Each expression can give a Value or just a
 * truth: negation and comparison build their Value from test, while LogicExpr's eval passes on one
 * of its operands. Comparisons read both operands through lookup and leave ordering and membership
 * to two helpers.
 */
#include "logicexpr.h"

#include "record.h"
#include "valuemap.h"

namespace Vorlet::Templating {

Value NotExpr::eval(RenderState &state) const
{
    return test(state);
}

bool NotExpr::test(RenderState &state) const
{
    return !m_operand->test(state);
}

Value LogicExpr::eval(RenderState &state) const
{
    Value left = m_left->eval(state);
    // A false left side settles `and`, a true one settles `or`; the right side is then not
    // evaluated.
    if (left.isTrue() != m_isAnd)
        return left;
    return m_right->eval(state);
}

bool LogicExpr::test(RenderState &state) const
{
    return m_isAnd ? m_left->test(state) && m_right->test(state)
                   : m_left->test(state) || m_right->test(state);
}

// -1, 0 or 1; `ok` false when the two cannot be ordered.
static int order(const Value &a, const Value &b, bool &ok)
{
    ok = true;
    if (a.isNumber() && b.isNumber()) {
        // Two integers are compared exactly; a mixed pair goes through double, where integers
        // beyond 2^53 can lose their last digits.
        if (a.kind() == Value::Kind::Int && b.kind() == Value::Kind::Int)
            return a.toInt() < b.toInt() ? -1 : a.toInt() > b.toInt() ? 1 : 0;
        const double x = a.toDouble(), y = b.toDouble();
        if (x != x || y != y) // NaN is not ordered
            ok = false;
        // With NaN this gives 0, which would make <= and >= hold if the caller did not look at ok
        // as well.
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.isString() && b.isString()) {
        // By character code, so case matters and "Z" comes before "a".
        const int c = QString::compare(a.toString(), b.toString());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (a.kind() == Value::Kind::Date && b.kind() == Value::Kind::Date)
        return a.toDate() < b.toDate() ? -1 : a.toDate() > b.toDate() ? 1 : 0;
    ok = false;
    return 0;
}

static bool contains(const Value &container, const Value &item)
{
    // A text is searched for a part, a list for an equal item, a map or record for a key or field
    // name. Other kinds hold nothing, so `in` is false and `not in` true for them.
    switch (container.kind()) {
    case Value::Kind::String:
        return item.isString() && container.toString().contains(item.toString());
    case Value::Kind::List:
        return container.toList().contains(item);
    case Value::Kind::Map:
        return item.isString() && container.toMap().contains(item.toString());
    case Value::Kind::Record:
        return item.isString() && container.toRecord()->fieldNames().contains(item.toString());
    default:
        return false;
    }
}

Value CompareExpr::eval(RenderState &state) const
{
    return test(state);
}

bool CompareExpr::test(RenderState &state) const
{
    // One scratch for each side, since lookup may return a pointer into it and both values are
    // needed at the same time.
    Value leftScratch, rightScratch;
    const Value &left = *m_left->lookup(state, leftScratch);
    const Value &right = *m_right->lookup(state, rightScratch);
    bool ok = false;
    switch (m_op) {
    case Op::Equal:
        return left == right;
    case Op::NotEqual:
        return !(left == right);
    case Op::Less:
        // order has to come before ok, as it is the call that sets ok.
        return order(left, right, ok) < 0 && ok;
    case Op::Greater:
        return order(left, right, ok) > 0 && ok;
    case Op::LessEqual:
        return order(left, right, ok) <= 0 && ok;
    case Op::GreaterEqual:
        return order(left, right, ok) >= 0 && ok;
    case Op::In:
        return contains(right, left);
    case Op::NotIn:
        return !contains(right, left);
    }
    return false;
}

} // namespace Vorlet::Templating
