#pragma once

#include "expr.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>

namespace Vorlet::Templating {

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

} // namespace Vorlet::Templating
