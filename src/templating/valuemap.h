#pragma once

#include "value.h"

#include <QHash>
#include <QList>
#include <QString>

#include <utility>

namespace Vorlet::Templating {

// A map from text to value that keeps the order in which keys were first inserted; a render
// context is one. Small maps (most records turned into maps) are searched in place; larger
// ones keep a hash index.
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
    // find(), looking at the entry at `hint` first and setting `hint` to where the key is. A
    // caller that reads one key of many maps of the same shape (the items of a list) keeps one
    // hint for all of them and finds the key at the first try.
    const Value *find(const QString &key, qsizetype &hint) const;
    Value value(const QString &key) const;       // null when absent
    qsizetype size() const { return m_entries.size(); }
    bool isEmpty() const { return m_entries.isEmpty(); }
    const QList<Entry> &entries() const { return m_entries; }

    friend bool operator==(const ValueMap &a, const ValueMap &b);

private:
    static constexpr qsizetype indexedSize = 12; // from this size on, keys are hashed
    qsizetype indexOf(const QString &key) const; // -1 when absent
    void rebuildIndex();

    QList<Entry> m_entries;
    QHash<QString, qsizetype> m_index; // empty below indexedSize
};

} // namespace Vorlet::Templating
