/*
 * Hands out a bounded number of places and takes back stalled ones. sent() stamps progress without
 * the lock, take() compares the stamps under it, and a cut slot learns of it through its atomic
 * flag.
 */
#include "replyslots.h"

#include <algorithm>

namespace IpfsNode {

ReplySlots::Slot::~Slot()
{
    m_slots.release(this);
}

void ReplySlots::Slot::sent(std::size_t bytes)
{
    m_sinceProgress += bytes;
    if (m_sinceProgress < Piece)
        return;
    // The rest carries over: 40 KiB sent at once is progress and leaves 8 KiB.
    m_sinceProgress %= Piece;
    m_lastProgress = std::chrono::steady_clock::now().time_since_epoch().count();
}

std::shared_ptr<ReplySlots::Slot> ReplySlots::take()
{
    std::lock_guard lock(m_lock);
    if (int(m_taken.size()) >= m_places) {
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        const auto stalled = std::chrono::duration_cast<std::chrono::steady_clock::duration>(Stalled).count();
        const auto longest = std::min_element(m_taken.begin(), m_taken.end(), [](const Slot *a, const Slot *b) {
            return a->m_lastProgress < b->m_lastProgress;
        });
        if (now - (*longest)->m_lastProgress < stalled)
            return nullptr;
        (*longest)->m_evicted = true;
        // Once off the list, the cut slot's own later release() finds nothing to remove, so its
        // place is not freed twice.
        m_taken.erase(longest);
    }
    auto slot = std::make_shared<Slot>(*this);
    m_taken.push_back(slot.get());
    return slot;
}

void ReplySlots::release(Slot *slot)
{
    std::lock_guard lock(m_lock);
    m_taken.remove(slot);
}

} // namespace IpfsNode
