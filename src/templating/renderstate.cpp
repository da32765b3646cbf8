/*
 * Carries one render from the first template to the finished text. renderTemplate() gathers the
 * blocks of a template, climbs `extends` and renders the body of the topmost ancestor;
 * renderBlock() then runs single definitions out of the chains gathered on the way. Both point
 * `current` at the template being rendered, because fail() reads its name from there. A failure is
 * thrown, which skips the lines that restore `current`, `depth` and `activeBlocks`.
 */
#include "renderstate.h"

#include "environment.h"
#include "parsedtemplate.h"
#include "valuemap.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Templating {

RenderState::RenderState(const Environment &environment, const ValueMap &context)
    : environment(environment), context(context)
{}

const Value *RenderState::find(const QString &name) const
{
    // The newest binding is tried first, so an inner loop variable hides an outer one of the same
    // name.
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
        if (it->name == &name || sameName(*it->name, name))
            return it->item ? it->item : &it->value;
    }
    return context.find(name);
}

// Text set aside by capture() counts too: with a limit of 100, 60 held and 30 written, 10 more
// characters pass and 11 fail.
void RenderState::write(QStringView text)
{
    // Checked before the text is added, so the output never grows past the limit.
    if (text.size() > environment.limits().maxOutputLength - output.size() - heldOutput)
        fail(TemplateError::Kind::LimitExceeded, 0, u"The output is too long."_s);
    output.append(text);
}

void RenderState::countStep(int line)
{
    if (++steps > environment.limits().maxSteps)
        fail(TemplateError::Kind::LimitExceeded, line,
             u"The template repeats itself too often (loops, includes or block.super)."_s);
}

void RenderState::checkLength(const Value &value, int line) const
{
    // A text has no more code points than UTF-16 units: only a long one needs counting.
    const QString *text = value.string();
    if (text && text->size() > environment.limits().maxOutputLength
        && value.count() > environment.limits().maxOutputLength)
        fail(TemplateError::Kind::LimitExceeded, line, u"A filter made too long a text."_s);
}

void RenderState::fail(TemplateError::Kind kind, int line, const QString &message) const
{
    throw TemplateFailure{TemplateError{kind, current ? current->name : QString(), line, message}};
}

std::shared_ptr<const ParsedTemplate> RenderState::load(const QString &name, int line)
{
    TemplateResult<std::shared_ptr<const ParsedTemplate>> loaded = environment.load(name);
    if (loaded)
        return *loaded;
    // A missing template is reported at the tag that asked for it. Other errors lie in the loaded
    // template and keep their own name and line.
    if (loaded.error().kind == TemplateError::Kind::TemplateNotFound)
        fail(TemplateError::Kind::TemplateNotFound, line, loaded.error().message);
    throw TemplateFailure{loaded.error()};
}

void RenderState::renderTemplate(const ParsedTemplate &parsed)
{
    if (depth >= environment.limits().maxDepth)
        fail(TemplateError::Kind::LimitExceeded, 0,
             u"Templates include or extend each other too deeply."_s);
    ++depth;
    const ParsedTemplate *outer = current;
    current = &parsed;
    // This runs before the parent is rendered, so a chain starts with the most derived definition:
    // if page extends base and both define `title`, index 0 is page's and index 1 is base's.
    for (auto it = parsed.blocks.cbegin(); it != parsed.blocks.cend(); ++it)
        blockChains[it.key()].append({it.value(), &parsed});
    if (parsed.extends) {
        const Value parentName = parsed.extends->eval(*this);
        if (!parentName.isString())
            fail(TemplateError::Kind::Render, parsed.extends->line(),
                 u"\"extends\" needs the name of a template."_s);
        const std::shared_ptr<const ParsedTemplate> parent =
            load(parentName.toString(), parsed.extends->line());
        renderTemplate(*parent);
    } else {
        renderBody(*this, parsed.body);
    }
    current = outer;
    --depth;
}

void RenderState::renderBlock(const QString &name, qsizetype index)
{
    // The name must have a chain and the index must lie inside it, since the lookup is used
    // unchecked.
    const BlockDefinition definition = blockChains.constFind(name)->at(index);
    const ParsedTemplate *outer = current;
    current = definition.owner;
    activeBlocks.push_back({&definition.node->name(), index});
    renderBody(*this, definition.node->body());
    activeBlocks.pop_back();
    current = outer;
}

} // namespace Vorlet::Templating
