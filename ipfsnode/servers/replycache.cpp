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
    std::shared_lock lock(m_lock);
    const auto it = m_replies.find(key);
    if (it == m_replies.end())
        return std::nullopt;
    return it->second;
}

void ReplyCache::add(std::string key, Reply reply)
{
    if (!reply.body || reply.body->size() > LargestBody)
        return;
    const std::size_t cost = costOf(key, reply);
    if (cost > m_capacity)
        return;
    std::unique_lock lock(m_lock);
    if (m_replies.contains(key))
        return;
    while (m_used + cost > m_capacity && !m_order.empty()) {
        const auto it = m_replies.find(m_order.front());
        m_used -= costOf(it->first, it->second);
        m_replies.erase(it);
        m_order.pop_front();
    }
    m_order.push_back(key);
    m_replies.emplace(std::move(key), std::move(reply));
    m_used += cost;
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
