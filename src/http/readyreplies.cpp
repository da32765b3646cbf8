#include "readyreplies.h"

#include <mutex>

namespace Vorlet::Http {

std::shared_ptr<const ReadyReplies::Reply> ReadyReplies::find(std::string_view head) const
{
    std::shared_ptr<const Reply> reply;
    {
        const Shard &shard = shardFor(head);
        std::shared_lock lock(shard.lock);
        const auto it = shard.replies.find(head);
        if (it == shard.replies.end())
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
    if (cost > m_shardCapacity)
        return;
    // A head met for the first time is noted in its place, in place of the one there before.
    const std::size_t hash = Hash{}(head);
    if (m_seen[hash % SeenHeads].exchange(hash, std::memory_order_relaxed) != hash)
        return;
    auto kept = std::make_shared<const Reply>(std::move(reply));
    Shard &shard = m_shards[hash % Shards];
    std::unique_lock lock(shard.lock);
    if (const auto it = shard.replies.find(head); it != shard.replies.end()) {
        shard.used = shard.used - costOf(head, *it->second) + cost;
        it->second = std::move(kept);
    } else {
        shard.order.emplace_back(head);
        shard.replies.emplace(std::string(head), std::move(kept));
        shard.used += cost;
    }
    while (shard.used > m_shardCapacity && shard.order.size() > 1) {
        const auto oldest = shard.replies.find(shard.order.front());
        shard.used -= costOf(oldest->first, *oldest->second);
        shard.replies.erase(oldest);
        shard.order.pop_front();
    }
}

std::size_t ReadyReplies::costOf(std::string_view head, const Reply &reply)
{
    // The head is held twice (the map and the order), with a node and a check of its own.
    return 2 * head.size() + reply.bytes.size() + 256;
}

} // namespace Vorlet::Http
