/*
 * Connects aggregation to the real application: defaults fills the service table with the gateway,
 * the site build and the store's publishing, and useAggregation installs the run in the store's
 * own services. The table is made anew for each run.
 */
#include "aggregationservices.h"

#include "aggregationrun.h"

#include <ipfs/ipfsstate.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <render/site/articlebuild.h>
#include <render/site/siterender.h>
#include <store/storeservices.h>
#include <store/vorletstore.h>

namespace Vorlet::Aggregation {

AggregationServices AggregationServices::defaults(Store::VorletStore &store)
{
    AggregationServices services;
    services.store = &store;
    services.gateway = [] { return Ipfs::IPFSState::shared().getGateway(); };
    services.buildArticle = [](Model::MyArticleModel *article) {
        return Render::ArticleBuild::savePublic(*article, Render::SiteBuildHooks::defaults(), {});
    };
    services.renderSite = [](Model::MyVorletModel *site) {
        return Render::SiteRender::savePublic(*site, Render::SiteBuildHooks::defaults());
    };
    // The callbacks are copied into runs that may outlive the store, so they hold a guarded
    // pointer and not the reference.
    QPointer<Store::VorletStore> guarded(&store);
    // The store's one way: it waits for a node not online, and a failure stays on the site's row.
    services.publish = [guarded](Model::MyVorletModel *site) -> QCoro::Task<Result<>> {
        if (guarded)
            return guarded->publishSite(QPointer<Model::MyVorletModel>(site));
        // Without a store, publishing is a finished success. The inner lambda is a coroutine but
        // captures nothing, so it may go away once called.
        return []() -> QCoro::Task<Result<>> { co_return Result<>{}; }();
    };
    return services;
}

void useAggregation(Store::StoreServices &services)
{
    services.aggregate = [](Model::MyVorletModel *site) {
        return aggregate(site, AggregationServices::defaults(Store::VorletStore::shared()));
    };
}

} // namespace Vorlet::Aggregation
