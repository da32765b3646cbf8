/*
 * Entry points to the API helper that do nothing when there is none, so callers need not test
 * first.
 */
#include "apientries.h"

#include "apiruntime.h"
#include "vorletapihelper.h"

namespace Vorlet::Api {

void refreshPublicRoutesIfRunning()
{
    if (VorletAPIHelper *helper = VorletAPIHelper::shared())
        helper->refreshPublicRoutes();
}

void stopServerLater(ApiRuntime *api)
{
    if (api)
        api->helper().stopServerLater();
}

} // namespace Vorlet::Api
