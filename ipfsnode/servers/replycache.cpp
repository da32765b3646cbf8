/*
 * Keeps replies in shards, each with a map for lookup and a queue of keys by age. find() copies a
 * reply out under a shared lock, and add() admits one under the exclusive lock after its size and
 * second-sighting checks. The map, the queue and the byte count of a shard must change together.
 */
#include "replycache.h"

#include <mutex>

namespace IpfsNode {

std::optional<std::string> ReplyCache::keyOf(const httplib::Request &req)
{
    if (req.has_header("Range") || req.has_header("If-None-Match"))
        return std::nullopt;
    std::string key = req.target;
    const size_t accepts = req.get_header_value_count("Accept");
    for (size_t i = 0; i < accepts; ++i) {
        key += '\n';
        key += req.get_header_value("Accept", i);
    }
    return key;
}

std::optional<ReplyCache::Reply> ReplyCache::find(const std::string &key) const
{
    const Shard &shard = shardFor(key);
    std::shared_lock lock(shard.lock);
    const auto it = shard.replies.find(key);
    if (it == shard.replies.end())
        return std::nullopt;
    return it->second;
}

void ReplyCache::add(std::string key, Reply reply)
{
    if (!reply.body || reply.body->size() > LargestBody)
        return;
    const std::size_t cost = costOf(key, reply);
    if (cost > m_shardCapacity)
        return;
    // A key met for the first time is noted in its place, in place of the one there before.
    const std::size_t hash = std::hash<std::string>{}(key);
    // The first add() of a key swaps in its hash and stops; the next finds it and goes on, unless
    // another key of the same place came between.
    if (m_seen[hash % SeenKeys].exchange(hash, std::memory_order_relaxed) != hash)
        return;
    Shard &shard = m_shards[hash % Shards];
    std::unique_lock lock(shard.lock);
    // Two requests may have built the same reply at once, and a key queued twice would be looked
    // up after its reply is gone.
    if (shard.replies.contains(key))
        return;
    while (shard.used + cost > m_shardCapacity && !shard.order.empty()) {
        const auto it = shard.replies.find(shard.order.front());
        // The cost is worked out again from the stored entry, so this must come before erase() and
        // match what was added for it.
        shard.used -= costOf(it->first, it->second);
        shard.replies.erase(it);
        shard.order.pop_front();
    }
    shard.order.push_back(key);
    shard.replies.emplace(std::move(key), std::move(reply));
    shard.used += cost;
}

std::size_t ReplyCache::costOf(const std::string &key, const Reply &reply)
{
    // The key is held twice (the map and the order), and each header costs a node.
    std::size_t cost = 2 * key.size() + reply.type.size() + reply.body->size() + 256;
    for (const auto &[name, value] : reply.headers)
        cost += name.size() + value.size() + 64;
    return cost;
}

} // namespace IpfsNode
