/*
 * Thin bridge from references to the guarded pointers the sending code takes, so a store, site or
 * article destroyed meanwhile reads as null there.
 */
#include "sentdraft.h"

#include "draftsend.h"
#include "storelink.h"

#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <store/vorletstore.h>

namespace Vorlet::Writer::SentDraft {

void renderAndPublish(QPointer<Store::VorletStore> store, const Render::SiteBuildHooks &build,
                      Model::MyVorletModel &site, Model::MyArticleModel &article)
{
    Writer::renderAndPublish(store, QPointer<Model::MyVorletModel>(&site), QPointer<Model::MyArticleModel>(&article),
                             build);
}

void select(QPointer<Store::VorletStore> store, Model::MyVorletModel &site, Model::MyArticleModel &article)
{
    // The pointer is null once the store is destroyed, and nothing is selected then.
    if (store)
        StoreLink::selectSentArticle(*store, site, article);
}

} // namespace Vorlet::Writer::SentDraft
