#include "sitesheets.h"

#include "shellservices.h"

#include <views/createvorletview.h>
#include <views/mintsettingsview.h>
#include <views/myarticlesettingsview.h>
#include <views/myvorletcustomcodeview.h>
#include <views/myvorleteditview.h>
#include <views/myvorletinfoview.h>
#include <views/sitesheetservices.h>
#include <store/vorletstore.h>

#include <QPointer>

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
    services.makeArticleSettings = [&store](Model::MyArticleModel *article) -> QWidget * {
        Views::SiteSheetServices sheet = Views::SiteSheetServices::defaults();
        QPointer<Store::VorletStore> guarded(&store);
        sheet.showFailure = [guarded](const QString &title, const QString &message) {
            if (guarded)
                guarded->showAlert(title, message);
        };
        return new Views::MyArticleSettingsView(*article, std::move(sheet));
    };
}

} // namespace Vorlet::App
