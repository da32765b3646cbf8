#pragma once

#include "value.h"

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

namespace Vorlet::Templating {

// A map from text to value that keeps the order in which keys were first inserted; a render
// context is one. Looking a key up costs one hash lookup.
class ValueMap final
{
public:
    using Entry = std::pair<QString, Value>;

    ValueMap() = default;
    ValueMap(std::initializer_list<Entry> entries);

    // Sets the key's value; a key already present keeps its place.
    void insert(const QString &key, Value value);
    void remove(const QString &key);

    bool contains(const QString &key) const { return find(key) != nullptr; }
    const Value *find(const QString &key) const; // nullptr when absent
    Value value(const QString &key) const;       // null when absent
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QList<Entry> &entries() const { return m_entries; }

    friend bool operator==(const ValueMap &a, const ValueMap &b);

private:
    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_index;
};

} // namespace Vorlet::Templating
