#pragma once

#include "expr.h"
#include "nodebase.h"

namespace Vorlet::Templating {

// now "format": the current local time.
class NowNode final : public Node
{
public:
    NowNode(int line, ExprPtr format) : Node(line), m_format(std::move(format)) {}
    void render(RenderState &state) const override;

private:
    ExprPtr m_format;
};

} // namespace Vorlet::Templating
