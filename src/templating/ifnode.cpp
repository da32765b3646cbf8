/*
 * Tests the branches in order and renders the first that holds; a branch without a condition holds
 * at once, so it ends the search.
 */
#include "ifnode.h"

namespace Vorlet::Templating {

void IfNode::render(RenderState &state) const
{
    for (const Branch &branch : m_branches) {
        if (!branch.condition || branch.condition->test(state)) {
            renderBody(state, branch.body);
            return;
        }
    }
}

} // namespace Vorlet::Templating
