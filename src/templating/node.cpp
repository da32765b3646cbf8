/*
 * Evaluates the expressions of a template and renders its nodes. Apart from the lookup hints the
 * tree stays unchanged while it runs; variables, loops, block chains, step counts and output live
 * in the RenderState passed from call to call. A node asks an expression for a value with eval(),
 * with test() where only true or false matters, or with lookup() to read a value in place, a
 * scratch of the caller holding what had to be made. Errors go to state.fail() with the line to
 * report, and the code after such a call counts on it not returning.
 */
#include "node.h"

#include "environment.h"
#include "filterbudget.h"
#include "parsedtemplate.h"
#include "record.h"
#include "renderstate.h"
#include "valuemap.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace Vorlet::Templating {

// The attributes of path[from...] of `value`, one after the other.
static Value followPath(Value value, const QList<QString> &path, qsizetype from)
{
    // A null on the way ends the walk, so a gap in the middle of a path gives null instead of an
    // error.
    for (qsizetype i = from; i < path.size() && !value.isNull(); ++i)
        value = value.attribute(path.at(i));
    return value;
}

Value LookupExpr::eval(RenderState &state) const
{
    // lookup() may answer with a pointer into this scratch, so the result is copied out before the
    // scratch goes away.
    Value scratch;
    return *lookup(state, scratch);
}

const Value *LookupExpr::lookup(RenderState &state, Value &scratch) const
{
    // Walks maps by pointer; only records and lists make a new value on the way.
    static const Value null;
    const Value *current = state.find(m_name);
    for (qsizetype i = 0; i < m_path.size(); ++i) {
        const QString &part = m_path.at(i);
        // Null here means that the name is unbound or that the map of the turn before lacks the
        // part. The caller gets a pointer to a null value, not a null pointer, and may dereference
        // the answer unchecked.
        if (!current)
            return &null;
        if (current->kind() == Value::Kind::Map) {
            // No other data is published through the hint, so relaxed order is enough.
            qsizetype hint = m_hints[size_t(i)].load(std::memory_order_relaxed);
            const qsizetype before = hint;
            current = current->toMap().find(part, hint);
            if (hint != before)
                m_hints[size_t(i)].store(hint, std::memory_order_relaxed);
        } else {
            // `current` may point to scratch itself or into a map that scratch holds. The
            // attribute is therefore made completely before scratch is overwritten.
            Value attribute = current->attribute(part);
            scratch = std::move(attribute);
            current = &scratch;
        }
    }
    // The last part may have been missing, which the check inside the loop no longer sees.
    return current ? current : &null;
}

// Read in both directions: the constructor turns a name into an attribute, and eval() fills the
// map of a bare `forloop` from it. An attribute without a row here cannot be reached by name.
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
        // Only the first part picks the attribute; parts after it are left to eval(), which
        // follows them from index 1.
        if (!m_path.isEmpty() && m_path.first() == name)
            m_attribute = which;
    }
}

Value ForloopExpr::eval(RenderState &state) const
{
    // Outside of loops `forloop` is an ordinary variable name.
    if (state.loops.empty())
        return m_fallback->eval(state);
    const RenderState::Loop &loop = state.loops.back();
    // In a loop of 3, the turn with index 2 gives counter 3, counter0 2, first false, last true
    // and length 3.
    const auto attribute = [&loop](Attribute which) -> Value {
        switch (which) {
        case Attribute::Counter: return qint64(loop.index + 1);
        case Attribute::Counter0: return qint64(loop.index);
        case Attribute::First: return loop.index == 0;
        case Attribute::Last: return loop.index == loop.length - 1;
        case Attribute::Length: return qint64(loop.length);
        case Attribute::Other: break;
        }
        // An unknown name ends here: inside a loop it gives null and does not reach the fallback.
        return {};
    };
    if (m_path.isEmpty()) {
        ValueMap map;
        for (const auto &[name, which] : attributeNames)
            map.insert(name.toString(), attribute(which));
        return map;
    }
    return followPath(attribute(m_attribute), m_path, 1);
}

bool ForloopExpr::test(RenderState &state) const
{
    if (state.loops.empty())
        return m_fallback->test(state);
    const RenderState::Loop &loop = state.loops.back();
    // First and Last are answered without making a Value. The size check matters:
    // `forloop.first.x` also has First as its attribute but asks for something of it.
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
    // A copy, not a reference: renderBlock() below works on the same state, and the entry must
    // stay readable whatever happens to the list meanwhile.
    const RenderState::ActiveBlock active = state.activeBlocks.back();
    const auto chain = state.blockChains.constFind(*active.name);
    // Higher indexes lie further up the chain of extended templates. With three entries,
    // block.super at index 0 renders index 1, while at index 2 nothing is left above and the
    // result is empty text.
    if (chain == state.blockChains.cend() || active.index + 1 >= chain->size())
        return QString();
    // Each use counts as a step, like a turn of a loop, since one block may ask for its super many
    // times.
    state.countStep(line());
    return state.capture([&] { state.renderBlock(*active.name, active.index + 1); });
}

Value applyFilters(RenderState &state, const Value &input, const std::vector<FilterCall> &filters)
{
    const Value *value = &input; // the input is read in place, only results are kept
    Value current;
    QList<Value> arguments;
    for (const FilterCall &call : filters) {
        arguments.clear();
        for (const ExprPtr &argument : call.arguments)
            arguments.append(argument->eval(state));
        // Taking the refusal before the call drops one still pending, so that the check after the
        // call speaks of this filter alone.
        FilterResult result;
        (void)FilterBudget::takeRefusal();
        try {
            // `value` still points to the input or to the previous result in `current`, so
            // `current` must not change until the filter is done.
            result = (*call.filter)(*value, arguments);
        } catch (const std::bad_alloc &) {
            state.fail(TemplateError::Kind::LimitExceeded, call.line,
                       u"The filter \"%1\" ran out of memory."_s.arg(call.name));
        }
        if (!result)
            state.fail(FilterBudget::takeRefusal() ? TemplateError::Kind::LimitExceeded : TemplateError::Kind::Filter,
                       call.line,
                       u"The filter \"%1\" %2"_s.arg(call.name, result.error()));
        current = std::move(*result);
        value = &current;
        // Checked after each filter, not once at the end, so that an oversized result stops the
        // chain before the next filter works on it.
        state.checkLength(current, call.line);
    }
    // Without filters `value` still points to the input, which belongs to the caller and is
    // copied; a result made here is moved out.
    return value == &current ? std::move(current) : *value;
}

Value FilterExpr::eval(RenderState &state) const
{
    // Has to outlive the whole chain, since the first filter may read its input from here.
    Value scratch;
    return applyFilters(state, *m_input->lookup(state, scratch), m_filters);
}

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
    // One comparison serves both operators: `or` stops at a true left side, `and` at a false one.
    // The result is the operand itself, not a Boolean, so `a or b` can supply a default.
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
        // Integers are not compared as doubles, which cannot tell 9007199254740993 from
        // 9007199254740992.
        if (a.kind() == Value::Kind::Int && b.kind() == Value::Kind::Int)
            return a.toInt() < b.toInt() ? -1 : a.toInt() > b.toInt() ? 1 : 0;
        const double x = a.toDouble(), y = b.toDouble();
        // Every comparison with NaN is false, so the result below is 0, the same as for equal
        // numbers. Only `ok` keeps `<=` and `>=` from being true.
        if (x != x || y != y) // NaN is not ordered
            ok = false;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    if (a.isString() && b.isString()) {
        const int c = QString::compare(a.toString(), b.toString());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (a.kind() == Value::Kind::Date && b.kind() == Value::Kind::Date)
        return a.toDate() < b.toDate() ? -1 : a.toDate() > b.toDate() ? 1 : 0;
    // Mixed kinds, such as a text and a number, end here. All four ordering operators are then
    // false, so `a < b` and `a >= b` can be false together.
    ok = false;
    return 0;
}

static bool contains(const Value &container, const Value &item)
{
    // Text is searched for a part, a list for an equal item, a map for a key and a record for a
    // field name. An item is not converted to text: `1 in "123"` is false and `1 not in "123"`
    // true.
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
    // One scratch for each side: with a shared one, the second lookup could overwrite the value
    // the first one points to.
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
        // order() must stay on the left of &&, because it sets the `ok` that is read after it.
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

// Tag bodies inside each other, across includes and extends, before the stack is at risk.
static constexpr int maxBodyDepth = 400;

void renderBody(RenderState &state, const Body &body)
{
    // 400 bodies inside each other pass, the next one fails. An empty body has no node to take a
    // line from and reports 0.
    if (++state.bodyDepth > maxBodyDepth)
        state.fail(TemplateError::Kind::LimitExceeded, body.empty() ? 0 : body.front()->line(),
                   u"Tags and included templates are nested too deeply."_s);
    for (const std::unique_ptr<Node> &node : body)
        node->render(state);
    --state.bodyDepth;
}

void TextNode::render(RenderState &state) const
{
    state.write(m_text);
}

// The decimal text of an integer, as Value::toString() writes it, made in `buffer`.
static QStringView integerText(qint64 number, char16_t (&buffer)[20])
{
    char16_t *const end = std::end(buffer);
    char16_t *digit = end;
    // Negated as an unsigned number, since the smallest qint64 has no positive counterpart. Its 19
    // digits and the sign fill the 20 characters exactly.
    quint64 magnitude = number < 0 ? 0 - quint64(number) : quint64(number);
    // Digits come lowest first and are written from the back: -42 stores 2, then 4, then the sign.
    // Testing after the step gives 0 its one digit.
    do {
        *--digit = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (number < 0)
        *--digit = u'-';
    // The view points into the caller's buffer and is valid only as long as that is.
    return QStringView(digit, end - digit);
}

void OutputNode::render(RenderState &state) const
{
    Value scratch;
    const Value *value = m_expr->lookup(state, scratch);
    // Text and integers are written without a QString being made for them; null writes nothing.
    if (const QString *text = value->string()) {
        state.write(*text);
    } else if (value->kind() == Value::Kind::Int) {
        char16_t buffer[20];
        state.write(integerText(value->toInt(), buffer));
    } else if (!value->isNull()) {
        state.write(value->toString());
    }
}

void IfNode::render(RenderState &state) const
{
    for (const Branch &branch : m_branches) {
        // A branch without a condition is the `else`. The first branch that holds is rendered, and
        // the conditions after it are not evaluated.
        if (!branch.condition || branch.condition->test(state)) {
            renderBody(state, branch.body);
            return;
        }
    }
}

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
    // Null past the end of the list and for items that are not maps, so the last turns and mixed
    // lists just ask for less.
    const auto mapAt = [&list](qsizetype at) -> const ValueMap * {
        return at < list.size() && list.at(at).kind() == Value::Kind::Map ? &list.at(at).toMap()
                                                                           : nullptr;
    };
    // Item 5 has its map asked for in turn 2, its entries in turn 3 and its texts in turn 4. These
    // are hints to the processor and change no result.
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
    // Held for the whole loop, because the bindings may point at items inside it.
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
        // With 10 steps left, a text with a count of 11 has been refused above, before this list
        // is made.
        fieldNames = codePoints(sequence.toString());
        length = fieldNames.size();
        break;
    default:
        state.fail(TemplateError::Kind::Render, line(),
                   u"\"for\" cannot loop over %1."_s.arg(kindName(sequence.kind())));
    }
    // Decided before anything is pushed: in the empty body `forloop` still means an enclosing
    // loop.
    if (length == 0) {
        renderBody(state, m_empty);
        return;
    }
    // Slots are reached by index, here and in `loops`, because tags in the body push entries of
    // their own and may move the lists.
    const size_t base = state.bindings.size();
    for (const QString &name : m_variables)
        state.bindings.push_back({&name, Value(), nullptr});
    // Pushed only after the sequence has been evaluated, so `forloop` in the sequence expression
    // means the outer loop.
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
                // Over the items ["a", 1] and ["b", 2], two names take "a" and 1 in the first
                // turn.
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
            // With a single name only `first` is bound, so a loop over a map gives its keys and
            // one over a record its field names.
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
        // Null except for a list looped over with one name; otherwise the variable is carried by
        // `value`.
        state.bindings[base].item = item;
        state.bindings[base].value = std::move(first);
        if (pairs)
            state.bindings[base + 1].value = std::move(second);
        // Set before the body runs, as ForloopExpr reads the turn from here.
        state.loops[loopIndex].index = i;
        renderBody(state, m_body);
    }
    state.loops.pop_back();
    state.bindings.resize(base);
}

void IncludeNode::render(RenderState &state) const
{
    const Value name = m_name->eval(state);
    if (!name.isString())
        state.fail(TemplateError::Kind::Render, line(),
                   u"\"include\" needs the name of a template."_s);
    // Counted before loading, so a template that includes itself uses up steps in each round.
    state.countStep(line());
    // The shared pointer keeps the parsed template alive until its render is over, even if the
    // cache lets go of it.
    const std::shared_ptr<const ParsedTemplate> included = state.load(name.toString(), line());
    // The included template's blocks are its own: overrides of the including one stay out.
    auto chains = std::exchange(state.blockChains, {});
    // Emptied too, so that block.super in the included template cannot reach a block of the
    // including one.
    auto active = std::exchange(state.activeBlocks, {});
    state.renderTemplate(*included);
    state.blockChains = std::move(chains);
    state.activeBlocks = std::move(active);
}

void BlockNode::render(RenderState &state) const
{
    const auto chain = state.blockChains.constFind(m_name);
    // Without a chain the block renders what stands in it. Otherwise rendering starts at index 0,
    // from where block.super counts upwards.
    if (chain == state.blockChains.cend() || chain->isEmpty()) {
        renderBody(state, m_body);
        return;
    }
    state.renderBlock(m_name, 0);
}

void FilterNode::render(RenderState &state) const
{
    // Captured in full first, because the filters work on the whole text and not on the pieces the
    // nodes write.
    QString body = state.capture([&] { renderBody(state, m_body); });
    state.write(applyFilters(state, Value(std::move(body)), m_filters).toString());
}

static constexpr qsizetype maxNowFormatLength = 1000;

// The current local time in `format`. Turning the clock into local time reads the zone's rules
// again each time, and every page of a site shows the time it was built: a thread makes the
// text once a second, or each time for a format that shows milliseconds.
static QString nowText(const QString &format)
{
    // Read once, so that the second used as the key and the text made from it belong to the same
    // moment.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (format.contains(u'z'))
        return QDateTime::fromMSecsSinceEpoch(now).toString(format);
    // Kept per thread, so concurrent renders need no lock. The -1 matches no present time and
    // makes the first call fill the cache.
    thread_local qint64 second = -1;
    thread_local QString lastFormat;
    thread_local QString lastText;
    // Times from 5000 to 5999 ms share the second 5. Only the last format is kept, so two formats
    // used in turn are formatted anew each time.
    if (now / 1000 != second || format != lastFormat) {
        second = now / 1000;
        lastFormat = format;
        lastText = QDateTime::fromMSecsSinceEpoch(now).toString(format);
    }
    return lastText;
}

void NowNode::render(RenderState &state) const
{
    const Value format = m_format->eval(state);
    if (!format.isString())
        state.fail(TemplateError::Kind::Render, line(), u"\"now\" needs a date format."_s);
    // Formatting takes time in the square of a pattern's length.
    if (format.toString().size() > maxNowFormatLength)
        state.fail(TemplateError::Kind::LimitExceeded, line(),
                   u"The date format of \"now\" is longer than %1 characters."_s.arg(maxNowFormatLength));
    state.write(nowText(format.toString()));
}

} // namespace Vorlet::Templating
