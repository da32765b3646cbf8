#pragma once

#include "aggregationservices.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Aggregation {

// Reads the web feed at the source line and adds every post the site does not hold yet (known
// by its link) as a new article with a social image. Posts are only ever added. Gives the
// number of posts added; a failure to write one ends the source with the posts added before.
QCoro::Task<int> aggregateFromFeedSource(QPointer<Model::MyVorletModel> site, QString source,
                                         AggregationServices services);

} // namespace Vorlet::Aggregation
