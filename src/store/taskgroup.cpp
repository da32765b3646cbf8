#include "taskgroup.h"

#include <QCoroSignal>
#include <QPointer>

namespace Vorlet::Store {

void TaskGroup::add(QCoro::Task<> child)
{
    ++m_running;
    run(std::move(child)); // runs on by itself; it reports back through childFinished()
}

QCoro::Task<> TaskGroup::run(QCoro::Task<> child)
{
    QPointer<TaskGroup> self(this);
    co_await std::move(child);
    if (!self)
        co_return;
    --m_running;
    ++m_unclaimed;
    Q_EMIT childFinished();
}

QCoro::Task<> TaskGroup::next()
{
    while (m_unclaimed == 0 && m_running > 0)
        co_await qCoro(this, &TaskGroup::childFinished);
    if (m_unclaimed > 0)
        --m_unclaimed;
}

QCoro::Task<> TaskGroup::waitForAll()
{
    while (m_running > 0)
        co_await qCoro(this, &TaskGroup::childFinished);
    m_unclaimed = 0;
}

} // namespace Vorlet::Store
