#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Vorlet::Http {

// The turns of the workers that take requests from the connections: about one per processor,
// so that a busy server keeps few threads runnable and no request waits long for the processor
// behind many threads. A worker keeps its turn from one request to the next; the others wait
// for one. A worker that serves one request longer than `Lease` (it waits for the network or a
// slow client, or sends much) loses its turn to a waiting worker, and finishes its request
// outside the turns. The watch that ends leases sleeps while no request is being served.
class RunGate final
{
public:
    static constexpr std::chrono::microseconds Lease{10000};
    // How long the watch goes on looking after the last request, before it sleeps.
    static constexpr std::chrono::milliseconds WatchIdle{200};

    // `turns` 0 means one per processor this process may run on.
    explicit RunGate(int turns);
    ~RunGate();
    RunGate(const RunGate &) = delete;
    RunGate &operator=(const RunGate &) = delete;

    // Starts the watch; stop() ends it.
    void start();
    // A worker's hold of one turn.
    struct Hold
    {
        int turn = -1; // none once stopped
        std::uint64_t ticket = 0;
    };

    // Waits for a turn.
    Hold enter();
    // The holder starts serving a request.
    void busy(const Hold &hold);
    // It is done with it; false when it lost the turn meanwhile (enter() again).
    bool idle(const Hold &hold);
    // Wakes every waiting worker and ends the watch.
    void stop();

    int turns() const { return int(m_turns.size()); }

private:
    struct Turn
    {
        // The holder's ticket twice, plus one while it serves; 0 without a holder.
        std::atomic<std::uint64_t> state{0};
        std::atomic<std::chrono::steady_clock::rep> busySince{0};
    };

    void watch();

    std::vector<std::unique_ptr<Turn>> m_turns;
    std::mutex m_lock;
    std::condition_variable m_freed;   // a turn has no holder
    std::condition_variable m_serving; // the watch's sleep ends
    std::atomic<bool> m_watchAsleep{false};
    bool m_stopped = false;
    std::uint64_t m_tickets = 0;
    std::thread m_watch;
    std::once_flag m_joined;
};

} // namespace Vorlet::Http
