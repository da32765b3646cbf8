#pragma once

#include <QList>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Store {
class FollowedVorlet;
}

// The link model of the application's web views, kept to the store's site lists.
namespace Vorlet::Views::WebLinkModel {

void followMyVorlets(const QList<Model::MyVorletModel *> &sites);
void followFollowingVorlets(const QList<Store::FollowedVorlet *> &sites);

} // namespace Vorlet::Views::WebLinkModel
