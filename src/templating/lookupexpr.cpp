/*
 * Resolves dotted names, the loop variables and block.super against the render state. A plain
 * lookup starts from a binding and follows its path, by pointer where it can. The loop and block
 * expressions use the innermost loop or active block, and turn to their fallback expression when
 * there is none.
 */
#include "lookupexpr.h"

#include "renderstate.h"
#include "valuemap.h"

namespace Vorlet::Templating {

// The attributes of path[from...] of `value`, one after the other.
static Value followPath(Value value, const QList<QString> &path, qsizetype from)
{
    // Stops at the first null, so a missing attribute makes the whole path null.
    for (qsizetype i = from; i < path.size() && !value.isNull(); ++i)
        value = value.attribute(path.at(i));
    return value;
}

Value LookupExpr::eval(RenderState &state) const
{
    Value scratch;
    return *lookup(state, scratch);
}

// The pointer may lead into scratch or into the state's own data, so it is good only while both
// stay unchanged. It is not nullptr: a missing name or key gives the shared null value.
const Value *LookupExpr::lookup(RenderState &state, Value &scratch) const
{
    // Walks maps by pointer; only records and lists make a new value on the way.
    static const Value null;
    const Value *current = state.find(m_name);
    for (qsizetype i = 0; i < m_path.size(); ++i) {
        const QString &part = m_path.at(i);
        if (!current)
            return &null;
        if (current->kind() == Value::Kind::Map) {
            // The hint is kept per path part and may be changed by find. Being atomic, it can be
            // shared by threads rendering the same template.
            qsizetype hint = m_hints[size_t(i)].load(std::memory_order_relaxed);
            const qsizetype before = hint;
            current = current->toMap().find(part, hint);
            // Written only when it changed, which spares threads from contending for the same
            // cache line.
            if (hint != before)
                m_hints[size_t(i)].store(hint, std::memory_order_relaxed);
        } else {
            // Made in a separate value first, because current may point into scratch, which the
            // next line overwrites.
            Value attribute = current->attribute(part);
            scratch = std::move(attribute);
            current = &scratch;
        }
    }
    return current ? current : &null;
}

// Used both to recognise the first path part and to fill the map for a bare `forloop`, so a name
// added here appears in both.
static const std::pair<QStringView, ForloopExpr::Attribute> attributeNames[] = {
    {u"counter", ForloopExpr::Attribute::Counter},
    {u"counter0", ForloopExpr::Attribute::Counter0},
    {u"first", ForloopExpr::Attribute::First},
    {u"last", ForloopExpr::Attribute::Last},
    {u"length", ForloopExpr::Attribute::Length}};

ForloopExpr::ForloopExpr(int line, QList<QString> path, ExprPtr fallback)
    : Expr(line), m_path(std::move(path)), m_fallback(std::move(fallback))
{
    for (const auto &[name, which] : attributeNames) {
        if (!m_path.isEmpty() && m_path.first() == name)
            m_attribute = which;
    }
}

Value ForloopExpr::eval(RenderState &state) const
{
    if (state.loops.empty())
        return m_fallback->eval(state);
    const RenderState::Loop &loop = state.loops.back();
    const auto attribute = [&loop](Attribute which) -> Value {
        switch (which) {
        // In a loop of 3, the first turn has index 0, giving counter 1, counter0 0 and first true;
        // at index 2 counter is 3 and last is true.
        case Attribute::Counter: return qint64(loop.index + 1);
        case Attribute::Counter0: return qint64(loop.index);
        case Attribute::First: return loop.index == 0;
        case Attribute::Last: return loop.index == loop.length - 1;
        case Attribute::Length: return qint64(loop.length);
        case Attribute::Other: break;
        }
        return {};
    };
    if (m_path.isEmpty()) {
        ValueMap map;
        for (const auto &[name, which] : attributeNames)
            map.insert(name.toString(), attribute(which));
        return map;
    }
    // Part 0 already chose the attribute, so the rest of the path starts at 1.
    return followPath(attribute(m_attribute), m_path, 1);
}

bool ForloopExpr::test(RenderState &state) const
{
    if (state.loops.empty())
        return m_fallback->test(state);
    const RenderState::Loop &loop = state.loops.back();
    // Answers the common conditions without making a Value; a longer path asks for something
    // inside the attribute and takes the general way.
    if (m_path.size() == 1 && m_attribute == Attribute::First)
        return loop.index == 0;
    if (m_path.size() == 1 && m_attribute == Attribute::Last)
        return loop.index == loop.length - 1;
    return Expr::test(state);
}

Value BlockSuperExpr::eval(RenderState &state) const
{
    if (state.activeBlocks.empty())
        return m_fallback->eval(state);
    // Copied, so it stays valid if rendering the next block changes activeBlocks.
    const RenderState::ActiveBlock active = state.activeBlocks.back();
    const auto chain = state.blockChains.constFind(*active.name);
    // With a chain of 2, entry 0 goes on to entry 1; from entry 1 there is nothing further, and
    // block.super is empty text.
    if (chain == state.blockChains.cend() || active.index + 1 >= chain->size())
        return QString();
    state.countStep(line());
    return state.capture([&] { state.renderBlock(*active.name, active.index + 1); });
}

} // namespace Vorlet::Templating
