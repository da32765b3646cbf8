/*
 * Runs posted jobs on a fixed set of threads fed from one bounded first-in, first-out queue,
 * guarded by a lock.
 */
#include "workerpool.h"

namespace IpfsNode::P2p {

WorkerPool::WorkerPool(int threads, int maxQueued) : m_maxQueued(maxQueued)
{
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    stop();
}

// False means the job was not taken and will not run. Jobs already running don't count towards the
// limit.
bool WorkerPool::post(std::function<void()> job)
{
    std::lock_guard lock(m_lock);
    if (m_stopping || int(m_jobs.size()) >= m_maxQueued)
        return false;
    m_jobs.push_back(std::move(job));
    m_wake.notify_one();
    return true;
}

void WorkerPool::stop()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        m_wake.notify_all();
    }
    // Joining waits for running and queued jobs, so a job must not call this itself.
    for (std::thread &thread : m_threads)
        if (thread.joinable())
            thread.join();
}

void WorkerPool::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Stopping ends a thread only once the queue is empty.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs unlocked, so a job may post another.
        job();
    }
}

} // namespace IpfsNode::P2p
