#pragma once

#include <QHash>

#include <optional>
#include <utility>

namespace Vorlet::Render {

// A bounded memo in two generations of at most half of the cost given each: what is found in
// the older moves into the newer, and when the newer is full the older is dropped, so what
// nobody asked for lately goes first. Not locked: its owner locks.
template<typename Key, typename Value>
class Generations final
{
public:
    explicit Generations(qsizetype maxCost) : m_maxCost(maxCost) {}

    std::optional<Value> find(const Key &key)
    {
        if (const auto found = m_newer.constFind(key); found != m_newer.cend())
            return found->value;
        const auto found = m_older.find(key);
        if (found == m_older.end())
            return std::nullopt;
        const Entry entry = *found;
        m_older.erase(found);
        keep(key, entry.value, entry.cost);
        return entry.value;
    }
    bool contains(const Key &key) const { return m_newer.contains(key) || m_older.contains(key); }

    void keep(const Key &key, const Value &value, qsizetype cost)
    {
        if (cost > m_maxCost / 2 || m_newer.contains(key))
            return;
        if (m_newerCost + cost > m_maxCost / 2) {
            m_older = std::exchange(m_newer, {});
            m_newerCost = 0;
        }
        m_newer.insert(key, Entry{value, cost});
        m_newerCost += cost;
    }

    void clear()
    {
        m_newer.clear();
        m_older.clear();
        m_newerCost = 0;
    }

private:
    struct Entry
    {
        Value value;
        qsizetype cost = 0;
    };
    qsizetype m_maxCost;
    QHash<Key, Entry> m_newer;
    QHash<Key, Entry> m_older;
    qsizetype m_newerCost = 0;
};

} // namespace Vorlet::Render
