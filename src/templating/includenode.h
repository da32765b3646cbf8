#pragma once

#include "expr.h"
#include "nodebase.h"

#include <QString>

namespace Vorlet::Templating {

// include: another template, rendered with the same context and its own blocks.
class IncludeNode final : public Node
{
public:
    IncludeNode(int line, ExprPtr name) : Node(line), m_name(std::move(name)) {}
    void render(RenderState &state) const override;

private:
    ExprPtr m_name;
};

// block: its body, or what a template extending this one puts in its place.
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

} // namespace Vorlet::Templating
