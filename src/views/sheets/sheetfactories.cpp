/*
 * Makes the editing sheets for callers that know them only as QWidget, passing the store, the
 * service table and the model on to each view's constructor. No parent is passed, so the caller
 * must take ownership of the returned widget.
 */
#include "sheetfactories.h"

#include "aggregationsettings.h"
#include "createvorletview.h"
#include "mintsettingsview.h"
#include "myarticlesettingsview.h"
#include "myvorletcustomcodeview.h"
#include "myvorleteditview.h"
#include "myvorletinfoview.h"

namespace Vorlet::Views::SheetFactories {

QWidget *createVorlet(Store::VorletStore &store, const SiteSheetServices &services)
{
    return new CreateVorletView(store, services);
}

// The site is dereferenced at once, so it must not be null; the same holds for the other factories
// here that turn their model pointer into a reference.
QWidget *vorletInfo(Store::VorletStore &store, const SiteSheetServices &services, Model::MyVorletModel *site)
{
    return new MyVorletInfoView(*site, store, services);
}

QWidget *vorletEdit(Store::VorletStore &store, const SiteSheetServices &services, Model::MyVorletModel *site)
{
    return new MyVorletEditView(*site, store, services);
}

QWidget *vorletCustomCode(Store::VorletStore &store, const SiteSheetServices &services, Model::MyVorletModel *site)
{
    return new MyVorletCustomCodeView(*site, store, services);
}

QWidget *articleSettings(const SiteSheetServices &services, Model::MyArticleModel *article)
{
    return new MyArticleSettingsView(*article, services);
}

QWidget *mintSettings(Store::VorletStore &store, const SiteSheetServices &services, Model::MyVorletModel *site)
{
    return new MintSettingsView(*site, store, services);
}

// Unlike the others, this one hands the site on as a pointer.
QWidget *aggregationSettings(const Aggregation::AggregationServices &services, Model::MyVorletModel *site)
{
    return new AggregationSettings(site, services);
}

} // namespace Vorlet::Views::SheetFactories
