/*
 * Forwards two requests from the application to the aggregation code: a run, with services made
 * afresh for the given store, and a batch delete, which is handed to the store as a titled action.
 */
#include "aggregationentries.h"

#include "aggregatedposts.h"
#include "aggregationrun.h"

#include <model/myvorletmodel.h>
#include <store/vorletstore.h>

#include <QPointer>

using namespace Qt::StringLiterals;

namespace Vorlet::Aggregation::AggregationEntries {

QCoro::Task<> aggregate(const ServicesFor &servicesFor, Store::VorletStore &store, Model::MyVorletModel *site)
{
    return Aggregation::aggregate(site, servicesFor(store));
}

void deletePostsFrom(const AggregationServices &services, Store::VorletStore &store, Model::MyVorletModel *site,
                     const QString &domain)
{
    const QPointer<Model::MyVorletModel> guarded(site);
    // The task and the store share the same guarded pointer, which turns null if the site is
    // deleted.
    store.finishSiteAction(u"Deleting the posts from "_s + domain, guarded,
                           AggregatedPosts::deleteAggregatedPosts(guarded, domain, services));
}

} // namespace Vorlet::Aggregation::AggregationEntries
