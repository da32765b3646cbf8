/*
 * Passes work on to the store it is given and gathers the CIDs its own sites last published. Where
 * the store comes as a QPointer it may already be gone, and that is checked before use.
 */
#include "storeentries.h"

#include "vorletstore.h"

#include <model/myvorletmodel.h>
#include <model/myvorletrecord.h>

namespace Vorlet::Store::StoreEntries {

QCoro::Task<Result<>> publishThrough(QPointer<VorletStore> store, Model::MyVorletModel *site)
{
    // This function is no coroutine itself, so the early result comes from a small one called on
    // the spot. It captures nothing, since the lambda is destroyed before the task is.
    if (!store)
        return []() -> QCoro::Task<Result<>> { co_return fail(ErrorCode::Cancelled, QString()); }();
    return store->publishSite(QPointer<Model::MyVorletModel>(site));
}

void showAlert(QPointer<VorletStore> store, const QString &title, const QString &message)
{
    if (store)
        store->showAlert(title, message);
}

QSet<QString> publishedCIDs(const VorletStore &store)
{
    QSet<QString> cids;
    for (const Model::MyVorletModel *site : store.myVorlets()) {
        // A site without a last published CID adds nothing.
        if (site->record().lastPublishedCID)
            cids.insert(*site->record().lastPublishedCID);
    }
    return cids;
}

QCoro::Task<Result<>> importArticles(ArticleImportServices services, VorletStore &store, QList<QUrl> packages,
                                     bool post)
{
    return ArticlePackage::importArticles(store, std::move(packages), post, std::move(services));
}

} // namespace Vorlet::Store::StoreEntries
