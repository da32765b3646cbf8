#pragma once

#include "renderlimits.h"

#include <QtGlobal>

namespace Vorlet::Templating {

// The bounds of the render that runs a filter on this thread. A filter checks the size of
// what it is about to make against them before it allocates, and fails instead when the
// render may not make that much. Outside a render the default limits hold.
namespace FilterBudget {

// Whether one text of `length` characters may be made.
[[nodiscard]] bool allowsLength(qint64 length);
// Counts `count` items (list entries, parts) against the render's steps; false when the
// render may not make that many more.
[[nodiscard]] bool takeItems(qint64 count);
// Whether one of the two said no on this thread since the last call; the engine then
// reports the filter's failure as an exceeded limit.
bool takeRefusal();

// Makes the bounds and step counter of one render those of this thread while it lives.
class Scope final
{
    Q_DISABLE_COPY_MOVE(Scope)
public:
    Scope(const RenderLimits &limits, qint64 &steps);
    ~Scope();

private:
    const RenderLimits *m_outerLimits;
    qint64 *m_outerSteps;
};

} // namespace FilterBudget

} // namespace Vorlet::Templating
