#pragma once

#include "expr.h"
#include "nodebase.h"

#include <vector>

namespace Vorlet::Templating {

// if / elif / else: the body of the first branch whose condition holds.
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

} // namespace Vorlet::Templating
