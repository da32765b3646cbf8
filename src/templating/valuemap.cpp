/*
 * Keeps a map's entries in one list, in the order their keys first came, and looks keys up either
 * by walking the list or, from twelve entries on, in a hash from key to list position. Once the
 * list is that long indexOf() asks the hash alone, so whatever changes the list must bring the
 * hash into step before the next lookup.
 */
#include "valuemap.h"

namespace Vorlet::Templating {

// Going through insert() settles duplicates: the last value wins, at the first one's place.
ValueMap::ValueMap(std::initializer_list<Entry> entries)
{
    m_entries.reserve(qsizetype(entries.size()));
    for (const Entry &entry : entries)
        insert(entry.first, entry.second);
}

qsizetype ValueMap::indexOf(const QString &key) const
{
    if (m_entries.size() >= indexedSize)
        return m_index.value(key, -1);
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (sameName(m_entries.at(i).first, key))
            return i;
    }
    return -1;
}

void ValueMap::rebuildIndex()
{
    m_index.clear();
    if (m_entries.size() < indexedSize)
        return;
    m_index.reserve(m_entries.size());
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        m_index.insert(m_entries.at(i).first, i);
}

void ValueMap::insert(const QString &key, Value value)
{
    const qsizetype found = indexOf(key);
    if (found >= 0) {
        m_entries[found].second = std::move(value);
        return;
    }
    m_entries.append({key, std::move(value)});
    // The twelfth entry builds the whole index; from the thirteenth on, only the new position is
    // added.
    if (m_entries.size() > indexedSize)
        m_index.insert(key, m_entries.size() - 1);
    else if (m_entries.size() == indexedSize)
        rebuildIndex();
}

void ValueMap::remove(const QString &key)
{
    const qsizetype found = indexOf(key);
    if (found < 0)
        return;
    m_entries.remove(found);
    // Entries after the removed one moved down by one, so their stored positions are stale;
    // falling from twelve entries to eleven just empties the index.
    rebuildIndex();
}

const Value *ValueMap::find(const QString &key) const
{
    const qsizetype found = indexOf(key);
    // The pointer leads into the list, so it must not be kept across an insert() or remove().
    return found < 0 ? nullptr : &m_entries.at(found).second;
}

const Value *ValueMap::find(const QString &key, qsizetype &hint) const
{
    // The hint may come from another map, so both its range and its key are checked; a failed
    // search leaves it unchanged.
    if (hint >= 0 && hint < m_entries.size() && sameName(m_entries.at(hint).first, key))
        return &m_entries.at(hint).second;
    const qsizetype found = indexOf(key);
    if (found < 0)
        return nullptr;
    hint = found;
    return &m_entries.at(found).second;
}

Value ValueMap::value(const QString &key) const
{
    const Value *found = find(key);
    return found ? *found : Value();
}

bool operator==(const ValueMap &a, const ValueMap &b)
{
    if (a.size() != b.size())
        return false;
    // Keys are unique, so with equal sizes one direction is enough; order does not count.
    for (const auto &[key, value] : a.entries()) {
        const Value *other = b.find(key);
        if (!other || !(*other == value))
            return false;
    }
    return true;
}

} // namespace Vorlet::Templating
