/*
 * Builds the table of functions through which the store reaches the library folders, the site
 * loaders and the publishing services. Most entries only forward their arguments; the two folder
 * entries also create the folder. Restoring credentials goes through a coroutine here, as the site
 * may go away during the wait. The rebuild, aggregation and list observer entries stay unset.
 */
#include "storeservices.h"

#include "standinfollowedvorlet.h"

#include <model/urlutils.h>
#include <model/myvorletmodel.h>
#include <model/myvorletrecord.h>
#include <publish/myvorletlifecycle.h>
#include <publish/myvorletservices.h>

#include <QDir>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace Vorlet::Store {

static QCoro::Task<> restoreSiteCredentials(QPointer<Model::MyVorletModel> site)
{
    if (!site)
        co_return;
    // The task is made from the site's record while the site is known to exist; only the guarded
    // pointer is kept across the wait.
    auto restore = Model::withRestoredCredentials(site->record());
    const Model::MyVorletRecord record = co_await std::move(restore);
    // Deleting the site during the wait clears the guarded pointer, and the restored record is
    // then dropped.
    if (site)
        site->update([&record](Model::MyVorletRecord &stored) { stored = record; });
}

StoreServices StoreServices::defaults()
{
    StoreServices services;
    // The library's folder helpers trust a folder they checked a moment ago; a load makes sure,
    // since a library made anew in that moment has none yet.
    const auto made = [](QString path) {
        Vorlet::Model::URLUtils::makeFolder(path);
        return path;
    };
    // The path is worked out and the folder made at each call, not once when the table is built.
    services.myRootPath = [made] { return made(Model::MyVorletModel::myRootPath()); };
    services.followingRootPath = [made] { return made(Model::MyVorletModel::libraryFolderPath(u"Following"_s)); };
    services.loadMyVorlet = [](const QString &folder) { return Publish::loadMyVorlet(folder, {}, {}, false); };
    services.restoreCredentials = [](Model::MyVorletModel *site) { return restoreSiteCredentials(site); };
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
