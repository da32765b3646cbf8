#pragma once

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <unordered_set>

namespace IpfsNode {

// A set of blocks by multihash, kept small: each by the last 16 bytes of its digest, as likely
// to meet another block's as a 128-bit hash is. Holds at most `MaxEntries` and starts over when
// full, so that what it answers is never wrong, only sometimes missing. Not thread-safe.
class MultihashSet final
{
public:
    static constexpr std::size_t MaxEntries = 1 << 19;

    bool contains(const QByteArray &multihash) const
    {
        Key key;
        return keyOf(multihash, &key) && m_keys.find(key) != m_keys.end();
    }
    void insert(const QByteArray &multihash)
    {
        Key key;
        if (!keyOf(multihash, &key))
            return;
        if (m_keys.size() >= MaxEntries)
            m_keys.clear();
        m_keys.insert(key);
    }
    void clear() { m_keys.clear(); }
    std::size_t size() const { return m_keys.size(); }

private:
    struct Key
    {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash
    {
        std::size_t operator()(const Key &key) const { return std::size_t(key.low ^ (key.high >> 7)); }
    };

    // Multihashes too short to tell apart by 16 bytes (identity ones, which hold their block)
    // are never held.
    static bool keyOf(const QByteArray &multihash, Key *key)
    {
        if (multihash.size() < 2 + 16)
            return false;
        const char *tail = multihash.constData() + multihash.size() - 16;
        std::memcpy(&key->high, tail, 8);
        std::memcpy(&key->low, tail + 8, 8);
        return true;
    }

    std::unordered_set<Key, KeyHash> m_keys;
};

} // namespace IpfsNode
