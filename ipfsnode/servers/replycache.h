#pragma once

#include <formats/cid.h>

#include <httplib.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace IpfsNode {

// Whole replies of small files under /ipfs/, whose bytes never change: their headers (all but
// the content type) and body, by the request target and the headers that chose them. Bounded
// in bytes; the oldest go first. A reply names the file's one block, so that one whose block was
// collected or changed on disk since is not served from here. A reply is kept the second time
// its key comes, so that targets asked for once (a query of their own) do not push out the
// pages asked for again and again. Kept in shards of their own lock,
// by the key's hash, so that requests on many processors seldom wait for one another.
class ReplyCache final
{
public:
    struct Reply
    {
        Cid file;
        httplib::Headers headers; // without Content-Type
        std::string type;
        std::shared_ptr<const std::string> body;
    };

    static constexpr std::size_t Bytes = 16 * 1024 * 1024;
    static constexpr std::size_t LargestBody = 64 * 1024;

    static constexpr int Shards = 16;
    // The keys met lately, by their hash, one for each place.
    static constexpr std::size_t SeenKeys = 8192;

    explicit ReplyCache(std::size_t bytes = Bytes) : m_shardCapacity(bytes / Shards) {}

    // The key of a request whose reply may come from here; none when it asks for a part, or
    // may be answered 304.
    static std::optional<std::string> keyOf(const httplib::Request &req);

    std::optional<Reply> find(const std::string &key) const;
    // Keeps `reply` once its key came before, dropping the oldest to make room; a body past
    // LargestBody is not kept.
    void add(std::string key, Reply reply);

private:
    struct Shard
    {
        mutable std::shared_mutex lock;
        std::unordered_map<std::string, Reply> replies;
        std::deque<std::string> order; // oldest first
        std::size_t used = 0;
    };
    static std::size_t costOf(const std::string &key, const Reply &reply);
    Shard &shardFor(const std::string &key) const { return m_shards[std::hash<std::string>{}(key) % Shards]; }

    const std::size_t m_shardCapacity;
    mutable std::array<Shard, Shards> m_shards;
    std::array<std::atomic<std::size_t>, SeenKeys> m_seen{};
};

} // namespace IpfsNode
