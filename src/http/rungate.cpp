/*
 * Hands a fixed set of turns to worker threads and takes one back when its holder serves too long.
 * Each turn is one atomic word: enter() fills it under the lock, while busy() and idle() change it
 * without. The watch thread zeroes the word of an expired lease, and its former holder finds out
 * when the exchange in idle() fails.
 */
#include "rungate.h"

#include <sched.h>

namespace Vorlet::Http {

namespace {

using Clock = std::chrono::steady_clock;

int processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The mask counts only processors this process may run on; if it does not fit the fixed-size
    // set the call fails and the hardware count serves.
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace

RunGate::RunGate(int turns)
{
    const int count = turns > 0 ? turns : processors();
    for (int i = 0; i < count; ++i)
        m_turns.push_back(std::make_unique<Turn>());
}

RunGate::~RunGate()
{
    stop();
}

void RunGate::start()
{
    std::lock_guard lock(m_lock);
    if (!m_watch.joinable() && !m_stopped)
        m_watch = std::thread([this] { watch(); });
}

RunGate::Hold RunGate::enter()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        if (m_stopped)
            return {};
        for (int i = 0; i < int(m_turns.size()); ++i) {
            if (m_turns[i]->state == 0) {
                const std::uint64_t ticket = ++m_tickets;
                // Ticket 7 makes this 14, and busy() makes it 15. Tickets start at 1, so a held
                // turn is never 0, and a former holder's idle() cannot match a later ticket.
                m_turns[i]->state = ticket * 2;
                return {i, ticket};
            }
        }
        m_freed.wait(lock);
    }
}

void RunGate::busy(const Hold &hold)
{
    Turn &turn = *m_turns[hold.turn];
    turn.busySince = Clock::now().time_since_epoch().count();
    // Stored after busySince, so a watch that sees the odd value does not measure from the
    // previous request.
    turn.state = hold.ticket * 2 + 1;
    if (m_watchAsleep.load(std::memory_order_relaxed)) {
        std::lock_guard lock(m_lock);
        m_watchAsleep = false;
        m_serving.notify_one();
    }
}

bool RunGate::idle(const Hold &hold)
{
    std::uint64_t serving = hold.ticket * 2 + 1;
    return m_turns[hold.turn]->state.compare_exchange_strong(serving, hold.ticket * 2);
}

void RunGate::stop()
{
    {
        std::lock_guard lock(m_lock);
        m_stopped = true;
        m_freed.notify_all();
        m_serving.notify_all();
    }
    // The server's stop and the end of its loop both stop the gate, at times at once: the
    // first joins the watch, and the other waits until it has.
    std::call_once(m_joined, [this] {
        if (m_watch.joinable() && m_watch.get_id() != std::this_thread::get_id())
            m_watch.join();
    });
}

void RunGate::watch()
{
    Clock::time_point lastBusy = Clock::now();
    std::unique_lock lock(m_lock);
    while (!m_stopped) {
        const Clock::time_point now = Clock::now();
        bool serving = false;
        for (const auto &turn : m_turns) {
            std::uint64_t state = turn->state;
            if ((state & 1) == 0)
                continue;
            serving = true;
            // Its holder has served one request for a whole lease: the turn goes to another.
            const auto since = Clock::time_point(Clock::duration(turn->busySince.load()));
            if (now - since >= Lease && turn->state.compare_exchange_strong(state, 0))
                m_freed.notify_one();
        }
        if (serving)
            lastBusy = now;
        if (now - lastBusy < WatchIdle) {
            // With a 10 ms lease and a look every 10 ms, a long request loses its turn after
            // roughly 10 to 20 ms.
            m_serving.wait_for(lock, Lease);
            continue;
        }
        m_watchAsleep = true;
        m_serving.wait(lock, [this] { return m_stopped || !m_watchAsleep; });
    }
}

} // namespace Vorlet::Http
