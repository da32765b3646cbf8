#include "jobdeadline.h"

#include <QCoroSignal>

#include <memory>

namespace Vorlet::Store {

QCoro::Task<> JobDeadline::runToEnd(QCoro::Task<> task, std::shared_ptr<JobDeadline> watch)
{
    co_await std::move(task);
    watch->m_ended = true;
    Q_EMIT watch->ended();
}

QCoro::Task<bool> JobDeadline::awaitWithin(QCoro::Task<> task, std::chrono::milliseconds deadline)
{
    const std::shared_ptr<JobDeadline> watch(new JobDeadline);
    // Not awaited: it goes on (and keeps `watch`) after a deadline that came first.
    runToEnd(std::move(task), watch);
    if (watch->m_ended)
        co_return true;
    co_await qCoro(watch.get(), &JobDeadline::ended, deadline);
    co_return watch->m_ended;
}

} // namespace Vorlet::Store
