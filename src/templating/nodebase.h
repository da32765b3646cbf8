#pragma once

#include <memory>
#include <vector>

namespace Vorlet::Templating {

class RenderState;

// A node of a template: writes output.
class Node
{
public:
    explicit Node(int line) : m_line(line) {}
    virtual ~Node() = default;
    virtual void render(RenderState &state) const = 0;
    int line() const { return m_line; }

private:
    int m_line;
};

using Body = std::vector<std::unique_ptr<Node>>;

void renderBody(RenderState &state, const Body &body);

} // namespace Vorlet::Templating
