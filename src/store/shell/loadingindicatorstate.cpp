/*
 * Steps an indicator through its symbols on a shared timer, which must outlive it because the
 * destructor unsubscribes.
 */
#include "loadingindicatorstate.h"

#include "indicatortimer.h"

namespace Vorlet::Store {

LoadingIndicatorState::LoadingIndicatorState(IndicatorTimer &timer, QObject *parent)
    : QObject(parent)
    , m_timer(timer)
{
    connect(&m_timer, &IndicatorTimer::tick, this, &LoadingIndicatorState::step);
    m_timer.subscribe();
}

LoadingIndicatorState::~LoadingIndicatorState()
{
    m_timer.unsubscribe();
}

// The first step sets the symbol shown already and moves the tick to 1, so the bottom half stays
// until the second.
void LoadingIndicatorState::step()
{
    switch (m_tick) {
    case 2:
        m_icon = topHalfFilled;
        break;
    case 1:
        m_icon = plain;
        break;
    default:
        m_icon = bottomHalfFilled;
    }
    if (++m_tick > 2)
        m_tick = 0;
    Q_EMIT iconChanged();
}

} // namespace Vorlet::Store
