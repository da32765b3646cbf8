#include "readyreplies.h"

#include <mutex>

namespace Vorlet::Http {

std::shared_ptr<const ReadyReplies::Reply> ReadyReplies::find(std::string_view head) const
{
    std::shared_ptr<const Reply> reply;
    {
        std::shared_lock lock(m_lock);
        const auto it = m_replies.find(head);
        if (it == m_replies.end())
            return nullptr;
        reply = it->second;
    }
    // One no longer current stays until the handler's new reply takes its place.
    return reply->current && reply->current() ? reply : nullptr;
}

void ReadyReplies::add(std::string_view head, Reply reply)
{
    if (head.size() > LargestHead || reply.bytes.size() > LargestReply)
        return;
    const std::size_t cost = costOf(head, reply);
    if (cost > m_capacity)
        return;
    auto kept = std::make_shared<const Reply>(std::move(reply));
    std::unique_lock lock(m_lock);
    if (const auto it = m_replies.find(head); it != m_replies.end()) {
        m_used = m_used - costOf(head, *it->second) + cost;
        it->second = std::move(kept);
    } else {
        m_order.emplace_back(head);
        m_replies.emplace(std::string(head), std::move(kept));
        m_used += cost;
    }
    while (m_used > m_capacity && m_order.size() > 1) {
        const auto oldest = m_replies.find(m_order.front());
        m_used -= costOf(oldest->first, *oldest->second);
        m_replies.erase(oldest);
        m_order.pop_front();
    }
}

std::size_t ReadyReplies::costOf(std::string_view head, const Reply &reply)
{
    // The head is held twice (the map and the order), with a node and a check of its own.
    return 2 * head.size() + reply.bytes.size() + 256;
}

} // namespace Vorlet::Http
