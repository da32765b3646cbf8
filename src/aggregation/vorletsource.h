#pragma once

#include "aggregationservices.h"

#include <model/publicarticlemodel.h>

#include <QCoroTask>
#include <QPointer>
#include <QString>

namespace Vorlet::Model {
class MyArticleModel;
class MyVorletModel;
} // namespace Vorlet::Model

namespace Vorlet::Aggregation {

// A new post of `site` made from post `post` of the source document named `siteName`, read
// from the source line `source`. The source's id is reused when the site says so and no other
// article of the site holds it. Not saved and not in the site's list yet.
Model::MyArticleModel *newPostFromSource(Model::MyVorletModel &site, const Model::PublicArticleModel &post,
                                         const QString &siteName, const QString &source);

// Reads "vorlet.json" of an IPNS or ENS source through the local gateway and merges its posts
// into the site: new ones are added with their media, changed titles and contents updated,
// posts the source no longer lists deleted. Gives the number of posts added.
QCoro::Task<int> aggregateFromVorletSource(QPointer<Model::MyVorletModel> site, QString source,
                                           AggregationServices services);

} // namespace Vorlet::Aggregation
