#pragma once

#include "outputbuffer.h"
#include "templateerror.h"
#include "value.h"

#include <QHash>
#include <QList>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

namespace Vorlet::Templating {

class BlockNode;
class Environment;
class ParsedTemplate;
class ValueMap;

// Thrown inside the engine to abandon a render (or a parse) and caught where the engine
// returns to its caller; it never leaves the library.
struct TemplateFailure
{
    TemplateError error;
};

// Everything one render call changes: the output, the loop variables, the chains of block
// overrides and the counters that bound the work. One per render, on the caller's thread.
class RenderState final
{
public:
    RenderState(const Environment &environment, const ValueMap &context);

    struct Binding
    {
        const QString *name;
        Value value;
        const Value *item; // when set, the value: an item of the list being walked
    };
    struct Loop
    {
        qsizetype index;
        qsizetype length;
    };
    struct BlockDefinition
    {
        const BlockNode *node;
        const ParsedTemplate *owner;
    };
    struct ActiveBlock
    {
        const QString *name;
        qsizetype index; // into the chain of that name
    };

    // A loop variable of an enclosing `for`, else the context's entry, else nullptr.
    const Value *find(const QString &name) const;
    void write(QStringView text);
    // Renders `render` into a text of its own, counted with the output around it.
    template<typename Render>
    QString capture(Render render)
    {
        OutputBuffer outer;
        outer.swap(output);
        heldOutput += outer.size();
        render();
        heldOutput -= outer.size();
        outer.swap(output);
        return outer.take();
    }
    // One turn of a loop, one include or one block.super; fails once the render has made
    // too many.
    void countStep(int line);
    // A string a filter made is checked against the output limit before it goes further.
    void checkLength(const Value &value, int line) const;
    // Renders a template from the top, following `extends` to its first ancestor.
    void renderTemplate(const ParsedTemplate &parsed);
    // Renders one definition of a block chain, so that block.super inside it finds the next.
    void renderBlock(const QString &name, qsizetype index);
    std::shared_ptr<const ParsedTemplate> load(const QString &name, int line);

    [[noreturn]] void fail(TemplateError::Kind kind, int line, const QString &message) const;

    const Environment &environment;
    const ValueMap &context;
    OutputBuffer output;
    qsizetype heldOutput = 0; // of the outputs that captured ones are rendered inside
    const ParsedTemplate *current = nullptr;
    // A deque, so that a pointer to a binding stays valid while bindings are added after it
    // (by a loop in a block.super rendered inside an expression).
    std::deque<Binding> bindings;
    std::vector<Loop> loops;
    QHash<QString, QList<BlockDefinition>> blockChains;
    std::vector<ActiveBlock> activeBlocks;
    int depth = 0;     // templates nested by include and extends
    int bodyDepth = 0; // tag bodies being rendered, inside each other
    qint64 steps = 0;
};

} // namespace Vorlet::Templating
