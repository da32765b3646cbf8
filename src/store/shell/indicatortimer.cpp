#include "indicatortimer.h"

namespace Vorlet::Store {

IndicatorTimer::IndicatorTimer(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(intervalMs);
    // A coarse timer may fire up to 5 % of its interval late or early; that is the tolerance.
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &IndicatorTimer::tick);
}

void IndicatorTimer::subscribe()
{
    if (m_subscribers++ == 0)
        m_timer.start();
}

void IndicatorTimer::unsubscribe()
{
    if (m_subscribers == 0)
        return;
    if (--m_subscribers == 0)
        m_timer.stop();
}

} // namespace Vorlet::Store
