#pragma once

#include <QCoroTask>
#include <QObject>

#include <chrono>

namespace Vorlet::Store {

// Waits for one child of a job at most until its deadline. The child runs on to its end
// either way; only the waiting stops, so a child that hangs holds its place in the job's run
// no longer than the deadline.
class JobDeadline final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JobDeadline)
public:
    // True when `task` ended within `deadline`.
    static QCoro::Task<bool> awaitWithin(QCoro::Task<> task, std::chrono::milliseconds deadline);

Q_SIGNALS:
    void ended();

private:
    JobDeadline() = default;
    static QCoro::Task<> runToEnd(QCoro::Task<> task, std::shared_ptr<JobDeadline> watch);
    bool m_ended = false;
};

} // namespace Vorlet::Store
