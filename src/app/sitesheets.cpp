#include "sitesheets.h"

#include "shellservices.h"

#include <views/createvorletview.h>
#include <views/mintsettingsview.h>
#include <views/myarticlesettingsview.h>
#include <views/myvorletcustomcodeview.h>
#include <views/myvorleteditview.h>
#include <views/myvorletinfoview.h>
#include <views/sitesheetservices.h>

namespace Vorlet::App {

void installSiteSheets(ShellServices &services, Store::VorletStore &store)
{
    services.makeCreateVorlet = [&store]() -> QWidget * {
        return new Views::CreateVorletView(store, Views::SiteSheetServices::defaults());
    };
    services.makeVorletInfo = [&store](Model::MyVorletModel *site) -> QWidget * {
        return new Views::MyVorletInfoView(*site, store, Views::SiteSheetServices::defaults());
    };
    services.makeCustomCode = [&store](Model::MyVorletModel *site) -> QWidget * {
        return new Views::MyVorletCustomCodeView(*site, store, Views::SiteSheetServices::defaults());
    };
    services.makeMintSettings = [&store](Model::MyVorletModel *site) -> QWidget * {
        return new Views::MintSettingsView(*site, store, Views::SiteSheetServices::defaults());
    };
    services.makeSiteSettings = [&store](Model::MyVorletModel *site) -> QWidget * {
        return new Views::MyVorletEditView(*site, store, Views::SiteSheetServices::defaults());
    };
    services.makeArticleSettings = [](Model::MyArticleModel *article) -> QWidget * {
        return new Views::MyArticleSettingsView(*article, Views::SiteSheetServices::defaults());
    };
}

} // namespace Vorlet::App
