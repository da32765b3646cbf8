#include "fornode.h"

#include "environment.h"
#include "record.h"
#include "renderstate.h"
#include "valuemap.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Templating {

static QString kindName(Value::Kind kind)
{
    switch (kind) {
    case Value::Kind::Bool: return u"a Boolean"_s;
    case Value::Kind::Int:
    case Value::Kind::Double: return u"a number"_s;
    case Value::Kind::Date: return u"a date"_s;
    case Value::Kind::Uuid: return u"a UUID"_s;
    case Value::Kind::String: return u"text"_s;
    default: return u"this value"_s;
    }
}

// Asks the processor for what the next turns of a loop over a list of maps will read, each
// level a turn before the one it leads to: the map of the item three ahead, the entries of the
// one two ahead, the texts of the next one. Turns over scattered data then wait less.
static void prefetchAhead(const Value::List &list, qsizetype i)
{
    constexpr qsizetype line = 64;
    const auto mapAt = [&list](qsizetype at) -> const ValueMap * {
        return at < list.size() && list.at(at).kind() == Value::Kind::Map ? &list.at(at).toMap()
                                                                           : nullptr;
    };
    if (const ValueMap *map = mapAt(i + 3))
        __builtin_prefetch(map);
    if (const ValueMap *map = mapAt(i + 2)) {
        const char *entries = reinterpret_cast<const char *>(map->entries().constData());
        const qsizetype bytes = map->size() * qsizetype(sizeof(ValueMap::Entry));
        for (qsizetype offset = 0; offset < bytes; offset += line)
            __builtin_prefetch(entries + offset);
    }
    if (const ValueMap *map = mapAt(i + 1)) {
        for (const ValueMap::Entry &entry : map->entries()) {
            if (const QString *text = entry.second.string())
                __builtin_prefetch(text->constData());
        }
    }
}

void ForNode::render(RenderState &state) const
{
    const Value sequence = m_sequence->eval(state);
    const bool pairs = m_variables.size() == 2;
    qsizetype length = 0;
    QStringList fieldNames; // of a record, or the code points of a text
    switch (sequence.kind()) {
    case Value::Kind::Null:
        break;
    case Value::Kind::List:
    case Value::Kind::Map:
        length = sequence.count();
        break;
    case Value::Kind::Record:
        fieldNames = sequence.toRecord()->fieldNames();
        length = fieldNames.size();
        break;
    case Value::Kind::String:
        if (pairs)
            state.fail(TemplateError::Kind::Render, line(),
                       u"\"for\" cannot take text apart into two names."_s);
        // Taken apart only when the render may make that many turns.
        if (sequence.count() > state.environment.limits().maxSteps - state.steps)
            state.fail(TemplateError::Kind::LimitExceeded, line(),
                       u"The template repeats itself too often (loops, includes or block.super)."_s);
        fieldNames = codePoints(sequence.toString());
        length = fieldNames.size();
        break;
    default:
        state.fail(TemplateError::Kind::Render, line(),
                   u"\"for\" cannot loop over %1."_s.arg(kindName(sequence.kind())));
    }
    if (length == 0) {
        renderBody(state, m_empty);
        return;
    }
    const size_t base = state.bindings.size();
    for (const QString &name : m_variables)
        state.bindings.push_back({&name, Value(), nullptr});
    state.loops.push_back({0, length});
    const size_t loopIndex = state.loops.size() - 1;
    for (qsizetype i = 0; i < length; ++i) {
        state.countStep(line());
        Value first;
        Value second;
        const Value *item = nullptr; // the list's own item, bound without a copy
        switch (sequence.kind()) {
        case Value::Kind::List: {
            prefetchAhead(sequence.toList(), i);
            const Value &entry = sequence.toList().at(i);
            if (!pairs) {
                item = &entry;
            } else if (entry.kind() == Value::Kind::List && entry.count() == 2) {
                first = entry.toList().at(0);
                second = entry.toList().at(1);
            } else {
                state.fail(TemplateError::Kind::Render, line(),
                           u"\"for\" with two names needs items that are pairs."_s);
            }
            break;
        }
        case Value::Kind::Map: {
            const ValueMap::Entry &entry = sequence.toMap().entries().at(i);
            first = entry.first;
            second = entry.second;
            break;
        }
        case Value::Kind::Record:
            first = fieldNames.at(i);
            second = sequence.toRecord()->field(fieldNames.at(i));
            break;
        default: // text, taken apart into its code points above
            first = fieldNames.at(i);
        }
        state.bindings[base].item = item;
        state.bindings[base].value = std::move(first);
        if (pairs)
            state.bindings[base + 1].value = std::move(second);
        state.loops[loopIndex].index = i;
        renderBody(state, m_body);
    }
    state.loops.pop_back();
    state.bindings.resize(base);
}

} // namespace Vorlet::Templating
