/*
 * Saves a site's record and, only if that worked, rebuilds the site, in a coroutine that can
 * outlast the sheet that started it.
 */
#include "sitesheetservices.h"

#include <model/myvorletmodel.h>
#include <store/vorletstore.h>

namespace Vorlet::Views {

// Guarded pointers and services are taken by value, so the coroutine holds its own copies while
// suspended.
QCoro::Task<Result<>> saveThenRebuild(QPointer<Model::MyVorletModel> site, QPointer<Store::VorletStore> store,
                                      SiteSheetServices services)
{
    if (!site)
        co_return Result<>{};
    if (const Result<> saved = services.saveSite(*site); !saved) {
        if (store)
            store->showAlert(siteSaveFailureTitle, saved.error().message);
        co_return Result<>{}; // told already; nothing is rebuilt from a record not on disk
    }
    QCoro::Task<Result<>> rebuilding = services.rebuildSite(site);
    const Result<> rebuilt = co_await std::move(rebuilding);
    co_return rebuilt;
}

} // namespace Vorlet::Views
