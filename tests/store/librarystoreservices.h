#pragma once

// The store's table as a test of a lower library fills it: the library's own loaders and
// savers, the site's credentials from the secret store, publishing and the outside services'
// clients, followed sites through the stand-in reader. The application's table is the
// composition root's (App::composeStoreServices); tests that link the application use that.

#include <model/myvorletmodel.h>
#include <model/myvorletrecord.h>
#include <model/urlutils.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <publish/myvorletservices.h>
#include <store/standinfollowedvorlet.h>
#include <store/storeservices.h>

#include <QCoroTask>
#include <QPointer>

namespace StoreTest {

inline QCoro::Task<> restoreSiteCredentials(QPointer<Vorlet::Model::MyVorletModel> site)
{
    if (!site)
        co_return;
    auto restore = Vorlet::Model::withRestoredCredentials(site->record());
    const Vorlet::Model::MyVorletRecord record = co_await std::move(restore);
    if (site)
        site->update([&record](Vorlet::Model::MyVorletRecord &stored) { stored = record; });
}

inline Vorlet::Store::StoreServices libraryStoreServices()
{
    using namespace Vorlet;
    Store::StoreServices services;
    const auto made = [](QString path) {
        Model::URLUtils::makeFolder(path);
        return path;
    };
    services.myRootPath = [made] { return made(Model::MyVorletModel::myRootPath()); };
    services.followingRootPath = [made] {
        return made(Model::MyVorletModel::libraryFolderPath(QStringLiteral("Following")));
    };
    services.loadMyVorlet = [](const QString &folder) { return Publish::loadMyVorlet(folder, {}, {}, false); };
    services.restoreCredentials = [](Model::MyVorletModel *site) { return restoreSiteCredentials(site); };
    services.loadFollowingVorlet = [](const QString &folder) { return Store::StandInFollowedVorlet::load(folder); };
    services.saveMyVorletRecord = [](const Model::MyVorletRecord &record, const QString &path) {
        return Model::saveMyVorletRecord(record, path);
    };
    services.publish = [](Vorlet::Store::VorletStore &, Model::MyVorletModel *site) { return Publish::publishMyVorlet(site); };
    services.updateTrafficAnalytics = [](Model::MyVorletModel *site) { return Publish::updateTrafficAnalytics(site); };
    services.pinToStashery = [](Model::MyVorletModel *site) { return Publish::pinToStashery(site); };
    services.checkStasheryPinStatus = [](Model::MyVorletModel *site) { return Publish::checkStasheryPinStatus(site); };
    return services;
}

} // namespace StoreTest
