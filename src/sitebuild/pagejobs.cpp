/*
 * Keeps the futures of page jobs in one list, whether a job ran on the pool or on the caller's
 * thread, so finish() and the destructor treat them alike.
 */
#include "pagejobs.h"

#include "buildpools.h"
#include "pagefile.h"

#include <platform/poolwork.h>

namespace Vorlet::Render {

PageJobs::~PageJobs()
{
    for (QFuture<Result<>> &job : m_jobs)
        PoolWork::waitFor(job);
}

void PageJobs::start(std::function<Result<>()> job)
{
    m_jobs.append(PoolWork::run(std::move(job)));
}

void PageJobs::runHere(const std::function<Result<>()> &job)
{
    m_jobs.append(QtFuture::makeReadyFuture(job()));
}

Result<> PageJobs::finish()
{
    Result<> first;
    for (QFuture<Result<>> &job : m_jobs) {
        const Result<> result = PoolWork::resultOf(job);
        // The earliest failure in start order is kept, whichever job ended first: if the second
        // and fifth fail, the second's error is returned. The loop still waits for the rest.
        if (!result && first)
            first = result;
    }
    m_jobs.clear();
    return first;
}

QThreadPool &PageJobs::waitingPool()
{
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(qMax(2, QThread::idealThreadCount()));
        BuildPools::track(*threads);
        return threads;
    }();
    return *pool;
}

Result<> PageJobs::writePage(const QString &path, const Result<QString> &text, PageStage *stage)
{
    if (!text)
        return fail(text.error());
    return PageFile::write(path, text->toUtf8(), stage);
}

} // namespace Vorlet::Render
