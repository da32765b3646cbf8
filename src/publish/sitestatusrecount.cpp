/*
 * Passes the request on to the shared status manager, which does the counting.
 */
#include "sitestatusrecount.h"

#include "vorletstatusmanager.h"

namespace Vorlet::Publish {

void recountSiteStatus()
{
    VorletStatusManager::shared().updateStatus();
}

} // namespace Vorlet::Publish
