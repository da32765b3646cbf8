/*
 * Declares the nodes for fixed text and for output expressions, which own what the parser hands
 * them.
 */
#pragma once

#include "expr.h"
#include "nodebase.h"

#include <QString>

namespace Vorlet::Templating {

// The text between tags, as it stands.
class TextNode final : public Node
{
public:
    TextNode(int line, QString text) : Node(line), m_text(std::move(text)) {}
    void render(RenderState &state) const override;

private:
    QString m_text;
};

// {{ expression }}
class OutputNode final : public Node
{
public:
    OutputNode(int line, ExprPtr expr) : Node(line), m_expr(std::move(expr)) {}
    void render(RenderState &state) const override;

private:
    // Only read while rendering, as concurrent renders share the tree.
    ExprPtr m_expr;
};

} // namespace Vorlet::Templating
