#pragma once

#include <platform/result.h>

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Following {
class FollowingVorletModel;
}

// What following and refreshing sites ask of the store they run over: its node and its
// followed sites.
namespace Vorlet::Following::StoreFollowing {

QString gateway(QPointer<Store::VorletStore> store);
QCoro::Task<Result<QString>> resolve(QPointer<Store::VorletStore> store, QString name);
QCoro::Task<> pin(QPointer<Store::VorletStore> store, QString cid);
// The store's followed sites that are followed through their own model; none once the store went.
QList<Following::FollowingVorletModel *> followedSites(QPointer<Store::VorletStore> store);
// Shows `site` in the store's window, while the store is there.
void select(QPointer<Store::VorletStore> store, Following::FollowingVorletModel *site);

} // namespace Vorlet::Following::StoreFollowing
