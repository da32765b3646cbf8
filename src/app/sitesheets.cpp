#include "sitesheets.h"

#include "shellservices.h"

#include <views/createvorletview.h>
#include <views/sitesheetservices.h>

namespace Vorlet::App {

void installSiteSheets(ShellServices &services, Store::VorletStore &store)
{
    services.makeCreateVorlet = [&store]() -> QWidget * {
        return new Views::CreateVorletView(store, Views::SiteSheetServices::defaults());
    };
}

} // namespace Vorlet::App
