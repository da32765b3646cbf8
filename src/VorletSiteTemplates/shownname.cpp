/*
 * Delegates to the renderer, so the naming rule lives in one place.
 */
#include "shownname.h"

#include <render/template.h>

namespace Vorlet::SiteTemplates {

QString shownName(const QString &name)
{
    return Render::shownTemplateName(name);
}

} // namespace Vorlet::SiteTemplates
