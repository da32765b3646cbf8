#pragma once

#include "aggregationservices.h"

#include <QCoroTask>
#include <QPointer>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Aggregation {

// One aggregation run of a site: its sources one after another (comments skipped, unknown
// lines reported), then, when new posts arrived, the site's tags saved, its pages rendered and
// the site published. Progress shows in the store's status fields. One run per site at a
// time: a run started while the site's previous one is still going is skipped. Never fails.
QCoro::Task<> aggregate(QPointer<Model::MyVorletModel> site, AggregationServices services);

// The site has a run going.
bool isAggregating(const Model::MyVorletModel &site);

} // namespace Vorlet::Aggregation
