/*
 * Passes both site lists straight to the shared ArticleWebViewModel and keeps no list of its own.
 */
#include "weblinkmodel.h"

#include "articlewebviewmodel.h"

namespace Vorlet::Views::WebLinkModel {

void followMyVorlets(const QList<Model::MyVorletModel *> &sites)
{
    ArticleWebViewModel::shared().setMyVorlets(sites);
}

void followFollowingVorlets(const QList<Store::FollowedVorlet *> &sites)
{
    ArticleWebViewModel::shared().setFollowingVorlets(sites);
}

} // namespace Vorlet::Views::WebLinkModel
