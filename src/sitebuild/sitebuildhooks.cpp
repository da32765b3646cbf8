/*
 * Does nothing when the relaunch hook is empty or the API setting is unset or off.
 */
#include "sitebuildhooks.h"

#include <model/currentsettings.h>

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

void SiteBuildHooks::relaunchApiIfEnabled() const
{
    if (relaunchApi && Model::CurrentSettings::value(u"VorletSettingsAPIEnabledKey"_s, false).toBool())
        relaunchApi();
}

} // namespace Vorlet::Render
