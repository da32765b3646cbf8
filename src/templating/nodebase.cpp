#include "nodebase.h"

#include "renderstate.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Templating {

// Tag bodies inside each other, across includes and extends, before the stack is at risk.
static constexpr int maxBodyDepth = 400;

void renderBody(RenderState &state, const Body &body)
{
    if (++state.bodyDepth > maxBodyDepth)
        state.fail(TemplateError::Kind::LimitExceeded, body.empty() ? 0 : body.front()->line(),
                   u"Tags and included templates are nested too deeply."_s);
    for (const std::unique_ptr<Node> &node : body)
        node->render(state);
    --state.bodyDepth;
}

} // namespace Vorlet::Templating
