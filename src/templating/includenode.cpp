/*
 * Renders other templates and replaceable blocks in the middle of a render. An include sets the
 * block state aside, renders the loaded template and puts the state back; a block looks in that
 * state for overrides and falls back to its own body.
 */
#include "includenode.h"

#include "parsedtemplate.h"
#include "renderstate.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Templating {

void IncludeNode::render(RenderState &state) const
{
    const Value name = m_name->eval(state);
    if (!name.isString())
        state.fail(TemplateError::Kind::Render, line(),
                   u"\"include\" needs the name of a template."_s);
    // Counted before loading, so templates that include each other in a circle use up steps.
    state.countStep(line());
    const std::shared_ptr<const ParsedTemplate> included = state.load(name.toString(), line());
    // The included template's blocks are its own: overrides of the including one stay out.
    auto chains = std::exchange(state.blockChains, {});
    // Emptied too, so a block.super in the included template does not see the block around the
    // include.
    auto active = std::exchange(state.activeBlocks, {});
    state.renderTemplate(*included);
    state.blockChains = std::move(chains);
    state.activeBlocks = std::move(active);
}

void BlockNode::render(RenderState &state) const
{
    const auto chain = state.blockChains.constFind(m_name);
    if (chain == state.blockChains.cend() || chain->isEmpty()) {
        renderBody(state, m_body);
        return;
    }
    // Entry 0 is the override that wins; block.super goes on from there to the next entry.
    state.renderBlock(m_name, 0);
}

} // namespace Vorlet::Templating
