#pragma once

#include "record.h"

#include <QHash>
#include <QList>

#include <memory>
#include <utility>

namespace Vorlet::Templating {

// A Record over a shared, immutable T whose fields are read through a table of getters written
// once per type:
//
//     static const RecordAdapter<Article>::Fields articleFields{
//         {u"title"_s, [](const Article &a) -> Value { return a.title; }},
//         {u"created"_s, [](const Article &a) -> Value { return a.created; }}};
//     Value v = RecordAdapter<Article>::make(article, articleFields);
//
// The table must outlive every value made with it (a static one does). A renderer that needs
// to know the record's type tests `dynamic_cast<const RecordAdapter<Article> *>(v.toRecord())`.
template<typename T>
class RecordAdapter final : public Record
{
public:
    using Getter = Value (*)(const T &);

    class Fields final
    {
    public:
        Fields(std::initializer_list<std::pair<QString, Getter>> getters)
        {
            for (const auto &[name, getter] : getters) {
                m_names.append(name);
                m_getters.insert(name, getter);
            }
        }
        Getter find(const QString &name) const { return m_getters.value(name); }
        const QStringList &names() const { return m_names; }

    private:
        QStringList m_names;
        QHash<QString, Getter> m_getters;
    };

    RecordAdapter(std::shared_ptr<const T> object, const Fields &fields)
        : m_object(std::move(object)), m_fields(fields)
    {}

    static Value make(std::shared_ptr<const T> object, const Fields &fields)
    {
        return Value(std::shared_ptr<const Record>(
            std::make_shared<RecordAdapter<T>>(std::move(object), fields)));
    }

    Value field(const QString &name) const override
    {
        const Getter getter = m_fields.find(name);
        return getter ? getter(*m_object) : Value();
    }
    QStringList fieldNames() const override { return m_fields.names(); }

    const T &object() const { return *m_object; }

private:
    std::shared_ptr<const T> m_object;
    const Fields &m_fields;
};

} // namespace Vorlet::Templating
