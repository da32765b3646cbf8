/*
 * Sets two StoreServices callbacks that forward to FollowingVorletModel, for the followed sites'
 * root path and for loading one folder.
 */
#include "storehookup.h"

#include "followingvorletmodel.h"

#include <store/storeservices.h>

namespace Vorlet::Following {

void useFollowingSites(Store::StoreServices &services)
{
    services.followingRootPath = [] { return FollowingVorletModel::followingRootPath(); };
    services.loadFollowingVorlet = [](const QString &folder) { return FollowingVorletModel::loadForStore(folder); };
}

} // namespace Vorlet::Following
