#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Vorlet::Http {

// Replies written whole before, which the server sends again byte for byte to a request whose
// head is the same bytes, without parsing or routing it: their handlers vouched that such a
// reply depends on the request's head alone, for as long as its check says so. Bounded in
// bytes; the oldest go first. A reply is kept the second time its head comes: heads that each
// visitor sends once (its own agent string, its cookies) never come again and would only push
// out the replies that do. Kept in shards of their own lock, by the head's hash, so that the
// workers on many processors, each adding the replies of the heads it met first, seldom wait
// for one another.
class ReadyReplies final
{
public:
    struct Reply
    {
        std::string bytes;             // the status line, the headers and the body
        std::function<bool()> current; // whether it may still be sent
    };

    // Room for a few thousand small pages: visitors who go through a site in turn find each one
    // here only while the whole round fits, the oldest going first.
    static constexpr std::size_t Bytes = 16 * 1024 * 1024;
    // Heads and replies past these sizes are not kept.
    static constexpr std::size_t LargestHead = 4 * 1024;
    static constexpr std::size_t LargestReply = 80 * 1024;

    static constexpr int Shards = 16;
    // The heads met lately, by their hash, one for each place.
    static constexpr std::size_t SeenHeads = 8192;

    explicit ReadyReplies(std::size_t bytes = Bytes) : m_shardCapacity(bytes / Shards) {}

    // The reply for a request of head `head`, unless there is none or it is no longer current.
    std::shared_ptr<const Reply> find(std::string_view head) const;
    // Keeps `reply` for `head`, in place of the one before, once a head of the same bytes came
    // before; the oldest go to make room.
    void add(std::string_view head, Reply reply);

private:
    struct Hash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    struct Shard
    {
        mutable std::shared_mutex lock;
        std::unordered_map<std::string, std::shared_ptr<const Reply>, Hash, std::equal_to<>> replies;
        std::deque<std::string> order; // each head once, oldest first
        std::size_t used = 0;
    };
    static std::size_t costOf(std::string_view head, const Reply &reply);
    Shard &shardFor(std::string_view head) const { return m_shards[Hash{}(head) % Shards]; }

    const std::size_t m_shardCapacity;
    mutable std::array<Shard, Shards> m_shards;
    std::array<std::atomic<std::size_t>, SeenHeads> m_seen{};
};

} // namespace Vorlet::Http
