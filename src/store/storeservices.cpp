#include "storeservices.h"

#include "standinfollowedvorlet.h"

#include <model/myvorletmodel.h>
#include <model/myvorletrecord.h>
#include <publish/myvorletlifecycle.h>
#include <publish/myvorletservices.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Store {

StoreServices StoreServices::defaults()
{
    StoreServices services;
    services.myRootPath = [] { return Model::MyVorletModel::myRootPath(); };
    services.followingRootPath = [] { return Model::MyVorletModel::libraryFolderPath(u"Following"_s); };
    services.loadMyVorlet = [](const QString &folder) { return Publish::loadMyVorlet(folder); };
    services.loadFollowingVorlet = [](const QString &folder) { return StandInFollowedVorlet::load(folder); };
    services.saveMyVorletRecord = [](const Model::MyVorletRecord &record, const QString &path) {
        return Model::saveMyVorletRecord(record, path);
    };
    services.publish = [](Model::MyVorletModel *site) { return Publish::publishMyVorlet(site); };
    services.updateTrafficAnalytics = [](Model::MyVorletModel *site) { return Publish::updateTrafficAnalytics(site); };
    services.pinToStashery = [](Model::MyVorletModel *site) { return Publish::pinToStashery(site); };
    services.checkStasheryPinStatus = [](Model::MyVorletModel *site) {
        return Publish::checkStasheryPinStatus(site);
    };
    return services;
}

} // namespace Vorlet::Store
