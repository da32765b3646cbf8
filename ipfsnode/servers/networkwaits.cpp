/*
 * Runs waiting jobs on threads that are added as the queue grows, and counts the places they hold.
 * A place goes from reserve() to run(), or back through release(); the worker returns it after the
 * job and before `done`. One mutex guards the counts and the queue, and `done` is called outside
 * it, since the request may reserve again.
 */
#include "networkwaits.h"

namespace IpfsNode {

NetworkWaits::~NetworkWaits()
{
    // No thread is added once stop() has returned, so the list can be walked without the lock.
    stop();
    for (std::thread &thread : m_threads)
        thread.join();
}

NetworkWaits::Admission NetworkWaits::reserve(const std::string &client)
{
    std::lock_guard lock(m_mutex);
    if (m_stopping || m_taken >= Places)
        return Admission::Full;
    int &ofClient = m_perClient[client];
    if (ofClient >= PlacesPerClient)
        return Admission::ClientFull;
    ++ofClient;
    ++m_taken;
    return Admission::Admitted;
}

void NetworkWaits::release(const std::string &client)
{
    std::lock_guard lock(m_mutex);
    giveBack(client);
}

void NetworkWaits::giveBack(const std::string &client)
{
    --m_taken;
    if (const auto it = m_perClient.find(client); it != m_perClient.end() && --it->second <= 0)
        m_perClient.erase(it);
}

void NetworkWaits::run(const std::string &client, std::function<void()> job, std::function<void()> done)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping) {
            // Queued before the idle threads are compared with the queue, as a woken thread still
            // counts as idle until it gets the lock: with one idle and two jobs queued, another
            // thread starts.
            m_jobs.push_back({client, std::move(job), std::move(done)});
            // A thread per place at most, started as the places fill.
            if (m_idle < int(m_jobs.size()) && int(m_threads.size()) < Places)
                m_threads.emplace_back([this] { work(); });
            else
                m_wake.notify_one();
            return;
        }
        giveBack(client);
    }
    done();
}

void NetworkWaits::stop()
{
    std::deque<Job> dropped;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        dropped.swap(m_jobs);
        for (const Job &job : dropped)
            giveBack(job.client);
    }
    m_wake.notify_all();
    for (Job &job : dropped)
        job.done();
}

void NetworkWaits::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        --m_idle;
        // By the wait's condition, an empty queue here can only mean stopping.
        if (m_jobs.empty())
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job.job();
        lock.lock();
        // The place is free before the request is answered again, which may wait once more.
        giveBack(job.client);
        lock.unlock();
        job.done();
        lock.lock();
    }
}

} // namespace IpfsNode
