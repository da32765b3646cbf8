#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace IpfsNode {

// The gateway's requests that wait on the network (a name to resolve, content to fetch), each
// on a thread of its own here while its connection holds no worker of the HTTP server. A web
// page can send any number of requests for content nobody has: at most `Places` wait at once,
// and `PlacesPerClient` of one client, so that the others always find a place.
class NetworkWaits final
{
public:
    static constexpr int Places = 128;
    static constexpr int PlacesPerClient = 32;

    enum class Admission { Admitted, ClientFull, Full };

    NetworkWaits() = default;
    ~NetworkWaits();
    NetworkWaits(const NetworkWaits &) = delete;
    NetworkWaits &operator=(const NetworkWaits &) = delete;

    // Takes a place for a wait of `client`, which run() then uses.
    Admission reserve(const std::string &client);
    // Gives back a place reserve() took and no run() used.
    void release(const std::string &client);
    // Runs `job` in the place reserved for `client`, then gives the place back and calls `done`.
    void run(const std::string &client, std::function<void()> job, std::function<void()> done);
    // Jobs not yet started are dropped (their `done` still called); the running ones end as
    // their waits do.
    void stop();

private:
    struct Job
    {
        std::string client;
        std::function<void()> job;
        std::function<void()> done;
    };

    void work();
    // With m_mutex held.
    void giveBack(const std::string &client);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::unordered_map<std::string, int> m_perClient;
    int m_taken = 0;
    int m_idle = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads; // last: joined first
};

} // namespace IpfsNode
