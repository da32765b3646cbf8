#pragma once

#include <http/sendwatch.h>

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>

namespace IpfsNode {

// The places of the replies that send large bodies at once: each holds a worker of the HTTP
// server while its client reads, so they get fewer places than there are workers and requests
// of other kinds always find one. A place watches what its reply sends; when every place is
// taken, a new reply takes the place of the one that has gone longest without sending a
// `Piece` (a client that reads slower than a piece in `Stalled`), which is cut at once: its
// worker is free within a moment. With no such one, the new reply has no place.
class ReplySlots final
{
public:
    static constexpr int Places = 24;
    static constexpr std::size_t Piece = 16 * 1024;
    static constexpr std::chrono::milliseconds Stalled{1000};

    // One reply's place; given back when destroyed. Watches the reply's sending.
    class Slot final : public Vorlet::Http::SendWatch
    {
    public:
        explicit Slot(ReplySlots &slots) : m_slots(slots) {}
        ~Slot() override;
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;

        // Bytes went out; each whole piece counts as progress.
        void sent(std::size_t bytes) override;
        // True once another reply took the place: this one ends.
        bool cut() const override { return m_evicted; }

    private:
        friend class ReplySlots;
        ReplySlots &m_slots;
        std::size_t m_sinceProgress = 0; // written by the reply's own thread only
        std::atomic<std::chrono::steady_clock::rep> m_lastProgress{
            std::chrono::steady_clock::now().time_since_epoch().count()};
        std::atomic<bool> m_evicted = false;
    };

    explicit ReplySlots(int places = Places) : m_places(places) {}
    ReplySlots(const ReplySlots &) = delete;
    ReplySlots &operator=(const ReplySlots &) = delete;

    // A place for a new reply, or none.
    std::shared_ptr<Slot> take();

private:
    void release(Slot *slot);

    const int m_places;
    std::mutex m_lock;
    std::list<Slot *> m_taken; // those not evicted
};

} // namespace IpfsNode
