/*
 * Hides an own site's record behind the general record pointer of a template value, and recovers
 * it with a runtime type check that fails for other records.
 */
#include "ownsiterecord.h"

namespace Vorlet::Render {

Templating::Value OwnSiteRecord::make(Templating::ValueMap fields, QMap<QString, QString> templateSettings,
                                      CustomCode customCode)
{
    return Templating::Value(std::shared_ptr<const Templating::Record>(std::make_shared<const OwnSiteRecord>(
        std::move(fields), std::move(templateSettings), std::move(customCode))));
}

const OwnSiteRecord *OwnSiteRecord::from(const Templating::Value &value)
{
    return dynamic_cast<const OwnSiteRecord *>(value.toRecord());
}

} // namespace Vorlet::Render
