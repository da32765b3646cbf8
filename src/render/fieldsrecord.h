#pragma once

#include <templating/record.h>
#include <templating/valuemap.h>

namespace Vorlet::Render {

// A record whose fields were copied into a map when the page's data was gathered, so renders
// on other threads never read a live model.
class FieldsRecord : public Templating::Record
{
public:
    explicit FieldsRecord(Templating::ValueMap fields) : m_fields(std::move(fields)) {}

    Templating::Value field(const QString &name) const override { return m_fields.value(name); }
    QStringList fieldNames() const override;

protected:
    const Templating::ValueMap &fields() const { return m_fields; }

private:
    Templating::ValueMap m_fields;
};

} // namespace Vorlet::Render
