#pragma once

#include <aggregation/aggregationservices.h>

class QMenu;

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Views {

// The "Batch Delete" submenu of an own site's context menu: one entry "Posts from <domain>" per
// source of the site's aggregated posts, with the number of its posts, which deletes exactly
// those posts. Nothing is added (nullptr) when the site has no aggregated post.
QMenu *addBatchDeleteMenu(QMenu &menu, Model::MyVorletModel *site, const Aggregation::AggregationServices &services);

} // namespace Vorlet::Views
