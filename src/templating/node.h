#pragma once

// The syntax tree of a parsed template: expressions (Expr) that give values and nodes (Node)
// that write output. Trees are immutable once parsed and shared by concurrent renders.

#include "filterregistry.h"
#include "value.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

namespace Vorlet::Templating {

class RenderState;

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

// name.attribute.attribute...
class LookupExpr final : public Expr
{
public:
    LookupExpr(int line, QString name, QList<QString> path)
        : Expr(line), m_name(std::move(name)), m_path(std::move(path)),
          m_hints(std::make_unique<std::atomic<qsizetype>[]>(size_t(m_path.size())))
    {}
    Value eval(RenderState &state) const override;
    const Value *lookup(RenderState &state, Value &scratch) const override;

private:
    QString m_name;
    QList<QString> m_path;
    // Per attribute, where it was last found in a map: the maps met at one place of a
    // template mostly share their shape. Shared by concurrent renders, hence atomic.
    std::unique_ptr<std::atomic<qsizetype>[]> m_hints;
};

// forloop.counter and friends: read from the innermost loop, else looked up as usual.
class ForloopExpr final : public Expr
{
public:
    enum class Attribute { Counter, Counter0, First, Last, Length, Other };
    ForloopExpr(int line, QList<QString> path, ExprPtr fallback);
    Value eval(RenderState &state) const override;
    bool test(RenderState &state) const override;

private:
    QList<QString> m_path;
    Attribute m_attribute = Attribute::Other;
    ExprPtr m_fallback;
};

// block.super: the content the enclosing block has in the template it extends.
class BlockSuperExpr final : public Expr
{
public:
    BlockSuperExpr(int line, ExprPtr fallback) : Expr(line), m_fallback(std::move(fallback)) {}
    Value eval(RenderState &state) const override;

private:
    ExprPtr m_fallback;
};

struct FilterCall
{
    QString name;
    const Filter *filter = nullptr;
    std::vector<ExprPtr> arguments;
    int line = 0;
};

Value applyFilters(RenderState &state, const Value &input, const std::vector<FilterCall> &filters);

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
    bool test(RenderState &state) const override;

private:
    bool m_isAnd;
    ExprPtr m_left;
    ExprPtr m_right;
};

class CompareExpr final : public Expr
{
public:
    enum class Op { Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual, In, NotIn };
    CompareExpr(int line, Op op, ExprPtr left, ExprPtr right)
        : Expr(line), m_op(op), m_left(std::move(left)), m_right(std::move(right))
    {}
    Value eval(RenderState &state) const override;
    bool test(RenderState &state) const override;

private:
    Op m_op;
    ExprPtr m_left;
    ExprPtr m_right;
};

class Node
{
public:
    explicit Node(int line) : m_line(line) {}
    virtual ~Node() = default;
    virtual void render(RenderState &state) const = 0;
    int line() const { return m_line; }

private:
    int m_line;
};

using Body = std::vector<std::unique_ptr<Node>>;

void renderBody(RenderState &state, const Body &body);

class TextNode final : public Node
{
public:
    TextNode(int line, QString text) : Node(line), m_text(std::move(text)) {}
    void render(RenderState &state) const override;

private:
    QString m_text;
};

class OutputNode final : public Node
{
public:
    OutputNode(int line, ExprPtr expr) : Node(line), m_expr(std::move(expr)) {}
    void render(RenderState &state) const override;

private:
    ExprPtr m_expr;
};

class IfNode final : public Node
{
public:
    struct Branch
    {
        ExprPtr condition; // null for else
        Body body;
    };
    IfNode(int line, std::vector<Branch> branches) : Node(line), m_branches(std::move(branches)) {}
    void render(RenderState &state) const override;

private:
    std::vector<Branch> m_branches;
};

class ForNode final : public Node
{
public:
    ForNode(int line, QList<QString> variables, ExprPtr sequence, Body body, Body empty)
        : Node(line), m_variables(std::move(variables)), m_sequence(std::move(sequence)),
          m_body(std::move(body)), m_empty(std::move(empty))
    {}
    void render(RenderState &state) const override;

private:
    QList<QString> m_variables;
    ExprPtr m_sequence;
    Body m_body;
    Body m_empty;
};

class IncludeNode final : public Node
{
public:
    IncludeNode(int line, ExprPtr name) : Node(line), m_name(std::move(name)) {}
    void render(RenderState &state) const override;

private:
    ExprPtr m_name;
};

class BlockNode final : public Node
{
public:
    BlockNode(int line, QString name) : Node(line), m_name(std::move(name)) {}
    void render(RenderState &state) const override;
    const QString &name() const { return m_name; }
    Body &body() { return m_body; }
    const Body &body() const { return m_body; }

private:
    QString m_name;
    Body m_body;
};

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

class NowNode final : public Node
{
public:
    NowNode(int line, ExprPtr format) : Node(line), m_format(std::move(format)) {}
    void render(RenderState &state) const override;

private:
    ExprPtr m_format;
};

} // namespace Vorlet::Templating
