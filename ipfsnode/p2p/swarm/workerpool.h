#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace IpfsNode::P2p {

// A fixed set of threads running queued jobs; the queue is bounded so a flood is refused
// rather than held.
class WorkerPool final
{
public:
    WorkerPool(int threads, int maxQueued);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // False when the queue is full or the pool is stopping.
    bool post(std::function<void()> job);
    // Runs what is queued, then joins the threads.
    void stop();

private:
    void work();

    const int m_maxQueued;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace IpfsNode::P2p
