/*
 * Fills the shell's sheet entries with factories that build the site editing widgets over one
 * store. Each factory call makes a new widget and hands it its own bundle of services: the
 * defaults, with publishing and failure alerts redirected to the store. The factories hold the
 * store by reference, while the two redirected services hold it through a guarded pointer.
 */
#include "sitesheets.h"

#include "shellservices.h"

#include <views/createvorletview.h>
#include <views/mintsettingsview.h>
#include <views/myarticlesettingsview.h>
#include <views/myvorletcustomcodeview.h>
#include <views/myvorleteditview.h>
#include <views/myvorletinfoview.h>
#include <views/sitesheetservices.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <store/vorletstore.h>

#include <QPointer>

namespace Vorlet::App {

// The sheets' services with this store: a publish goes the store's one way (it waits for the
// node, its failure stays on the site's row), and work after OK that fails raises its alert.
static Views::SiteSheetServices sheetServices(Store::VorletStore &store)
{
    Views::SiteSheetServices sheet = Views::SiteSheetServices::defaults();
    // A sheet's callbacks may run after the store has gone; the guarded pointer then reads as
    // null, so a publish ends as Cancelled and an alert is dropped.
    QPointer<Store::VorletStore> guarded(&store);
    sheet.publishSite = [guarded](Model::MyVorletModel *site) -> QCoro::Task<Result<>> {
        if (!guarded)
            return []() -> QCoro::Task<Result<>> { co_return fail(ErrorCode::Cancelled, QString()); }();
        // This lambda is a plain function that returns the store's task, not a coroutine itself,
        // so its capture need not live until the publish ends.
        return guarded->publishSite(QPointer<Model::MyVorletModel>(site));
    };
    sheet.showFailure = [guarded](const QString &title, const QString &message) {
        if (guarded)
            guarded->showAlert(title, message);
    };
    return sheet;
}

void installSiteSheets(ShellServices &services, Store::VorletStore &store)
{
    // Captured by reference, here and in the entries below: the store must outlive every call of
    // these factories.
    services.makeCreateVorlet = [&store]() -> QWidget * {
        return new Views::CreateVorletView(store, sheetServices(store));
    };
    services.makeVorletInfo = [&store](Model::MyVorletModel *site) -> QWidget * {
        return new Views::MyVorletInfoView(*site, store, sheetServices(store));
    };
    services.makeCustomCode = [&store](Model::MyVorletModel *site) -> QWidget * {
        return new Views::MyVorletCustomCodeView(*site, store, sheetServices(store));
    };
    services.makeMintSettings = [&store](Model::MyVorletModel *site) -> QWidget * {
        return new Views::MintSettingsView(*site, store, sheetServices(store));
    };
    services.makeSiteSettings = [&store](Model::MyVorletModel *site) -> QWidget * {
        return new Views::MyVorletEditView(*site, store, sheetServices(store));
    };
    services.makeArticleSettings = [&store](Model::MyArticleModel *article) -> QWidget * {
        return new Views::MyArticleSettingsView(*article, sheetServices(store));
    };
}

} // namespace Vorlet::App
