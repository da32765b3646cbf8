#pragma once

#include "aggregationservices.h"

#include <QCoroTask>
#include <QString>

#include <functional>

// Aggregation's work as the application's tables hand it on.
namespace Vorlet::Aggregation::AggregationEntries {

// The services an aggregation run over a store calls.
using ServicesFor = std::function<AggregationServices(Store::VorletStore &store)>;

// One aggregating site's run over `store`, with the services `servicesFor` gives for it.
QCoro::Task<> aggregate(const ServicesFor &servicesFor, Store::VorletStore &store, Model::MyVorletModel *site);
// The batch delete of the posts `site` took from `domain`, as one of the store's site actions.
void deletePostsFrom(const AggregationServices &services, Store::VorletStore &store, Model::MyVorletModel *site,
                     const QString &domain);

} // namespace Vorlet::Aggregation::AggregationEntries
