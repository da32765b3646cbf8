/*
 * Lists the names in the order the map's entries() gives them.
 */
#include "fieldsrecord.h"

namespace Vorlet::Render {

QStringList FieldsRecord::fieldNames() const
{
    QStringList names;
    for (const auto &entry : m_fields.entries())
        names << entry.first;
    return names;
}

} // namespace Vorlet::Render
