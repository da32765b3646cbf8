#include "valuemap.h"

namespace Vorlet::Templating {

ValueMap::ValueMap(std::initializer_list<Entry> entries)
{
    m_entries.reserve(qsizetype(entries.size()));
    for (const Entry &entry : entries)
        insert(entry.first, entry.second);
}

void ValueMap::insert(const QString &key, Value value)
{
    const auto found = m_index.constFind(key);
    if (found != m_index.cend()) {
        m_entries[*found].second = std::move(value);
        return;
    }
    m_index.insert(key, m_entries.size());
    m_entries.append({key, std::move(value)});
}

void ValueMap::remove(const QString &key)
{
    const auto found = m_index.constFind(key);
    if (found == m_index.cend())
        return;
    m_entries.remove(*found);
    m_index.clear();
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        m_index.insert(m_entries.at(i).first, i);
}

const Value *ValueMap::find(const QString &key) const
{
    const auto found = m_index.constFind(key);
    return found == m_index.cend() ? nullptr : &m_entries.at(*found).second;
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
    for (const auto &[key, value] : a.entries()) {
        const Value *other = b.find(key);
        if (!other || !(*other == value))
            return false;
    }
    return true;
}

} // namespace Vorlet::Templating
