#include "sitedocumentrecord.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Render {

QString SiteDocumentRecord::name() const
{
    return m_fields.value(u"name"_s).toString();
}

QString SiteDocumentRecord::about() const
{
    return m_fields.value(u"about"_s).toString();
}

Templating::Value SiteDocumentRecord::make(Templating::ValueMap fields)
{
    return Templating::Value(std::shared_ptr<const Templating::Record>(
        std::make_shared<const SiteDocumentRecord>(std::move(fields))));
}

const SiteDocumentRecord *SiteDocumentRecord::from(const Templating::Value &value)
{
    return dynamic_cast<const SiteDocumentRecord *>(value.toRecord());
}

QStringList SiteDocumentRecord::fieldNames() const
{
    QStringList names;
    for (const auto &entry : m_fields.entries())
        names << entry.first;
    return names;
}

} // namespace Vorlet::Render
