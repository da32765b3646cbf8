#pragma once

#include "expr.h"
#include "nodebase.h"

#include <QList>
#include <QString>

namespace Vorlet::Templating {

// for name[, name] in sequence, with the body of `empty` for a sequence without items.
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

} // namespace Vorlet::Templating
