#pragma once

#include <platform/result.h>

#include <QFuture>
#include <QList>

#include <functional>

class QThreadPool;

namespace Vorlet::Render {

class PageStage;

// Page renders and writes running in parallel on the shared thread pool. Whoever starts them
// waits for them: finish() gives the first failure, and the destructor waits too, so no job
// outlives the render that started it. Used from one thread.
class PageJobs final
{
    Q_DISABLE_COPY_MOVE(PageJobs)
public:
    PageJobs() = default;
    ~PageJobs();

    void start(std::function<Result<>()> job);
    // Runs the job on this thread at once; its result counts in finish() like a started job's.
    void runHere(const std::function<Result<>()> &job);
    // Waits for every job started so far; the first failure in start order, if any.
    [[nodiscard]] Result<> finish();

    // Threads for work that waits on page jobs (site renders, article builds), apart from the
    // shared pool the jobs run on, so a waiting thread never holds up the jobs it waits for.
    [[nodiscard]] static QThreadPool &waitingPool();

    // Renders a page and writes it as UTF-8 through PageFile::write(), into `stage` when given.
    [[nodiscard]] static Result<> writePage(const QString &path, const Result<QString> &text,
                                            PageStage *stage = nullptr);

private:
    QList<QFuture<Result<>>> m_jobs;
};

} // namespace Vorlet::Render
