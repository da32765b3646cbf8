/*
 * Keeps, for each thread, pointers to the current render's limits and step counter, so that a
 * filter can ask for room without being handed the render. Scope sets the pointers, the two checks
 * read them and note a refusal, and takeRefusal hands that note over once and clears it.
 */
#include "filterbudget.h"

#include <utility>

namespace Vorlet::Templating::FilterBudget {

static thread_local const RenderLimits *currentLimits = nullptr;
static thread_local qint64 *currentSteps = nullptr;
static thread_local bool refused = false;

static const RenderLimits &limits()
{
    static const RenderLimits defaults;
    return currentLimits ? *currentLimits : defaults;
}

bool allowsLength(qint64 length)
{
    if (length <= limits().maxOutputLength)
        return true;
    refused = true;
    return false;
}

bool takeItems(qint64 count)
{
    qint64 outside = 0;
    qint64 &steps = currentSteps ? *currentSteps : outside;
    // Subtracting rather than adding keeps a huge count from overflowing: with maxSteps 100 and 90
    // used, 10 items pass and 11 are refused.
    if (count > limits().maxSteps - steps) {
        refused = true;
        return false;
    }
    steps += count;
    return true;
}

bool takeRefusal()
{
    return std::exchange(refused, false);
}

Scope::Scope(const RenderLimits &limits, qint64 &steps)
    : m_outerLimits(currentLimits), m_outerSteps(currentSteps)
{
    currentLimits = &limits;
    currentSteps = &steps;
}

Scope::~Scope()
{
    // Puts back what was there before, so a Scope inside another one gives way to the outer
    // render's bounds.
    currentLimits = m_outerLimits;
    currentSteps = m_outerSteps;
}

} // namespace Vorlet::Templating::FilterBudget
