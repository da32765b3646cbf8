#pragma once

#include <platform/result.h>
#include <publish/stasherypinstatus.h>

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace Vorlet::Model {
class MyVorletModel;
struct MyVorletRecord;
}

namespace Vorlet::Store {

class FollowedVorlet;
class VorletStore;

// What the store calls of its neighbours: the site library, publishing and the outside
// services, the followed sites, aggregation, and the observers of its lists (the link model of
// the article views and the local HTTP API). The application's composition root fills it; a
// test fills what it uses. An unset loader loads nothing, an unset job or observer does
// nothing; publishing without a publish entry fails.
struct StoreServices
{
    // --- loading (called on worker threads: values and fresh objects only) ------------------
    // The folders "My" and "Following" under the library root, created when missing.
    std::function<QString()> myRootPath;
    std::function<QString()> followingRootPath;
    // One site folder read into a new object owned by nobody; the store moves it to its thread.
    std::function<Result<Model::MyVorletModel *>(const QString &folder)> loadMyVorlet;
    std::function<Result<FollowedVorlet *>(const QString &folder)> loadFollowingVorlet;
    // Fills in a loaded site's credentials from the secret store, on the GUI thread, before
    // the site reaches a list (the loader leaves them out: the store is read from one thread).
    std::function<QCoro::Task<>(Model::MyVorletModel *site)> restoreCredentials;
    // Writes a site record ("vorlet.json") from a copy of it.
    std::function<Result<>(const Model::MyVorletRecord &record, const QString &path)> saveMyVorletRecord;

    // --- site operations (GUI thread) -----------------------------------------------------------
    // One publish of `site` through the node `store` follows.
    std::function<QCoro::Task<Result<>>(VorletStore &store, Model::MyVorletModel *site)> publish;
    // Every post and then the site's pages again, for a site whose last build the end of the
    // process cut off; its end asks for the site to be published once it built.
    std::function<QCoro::Task<Result<>>(Model::MyVorletModel *site)> rebuild;
    std::function<QCoro::Task<>(Model::MyVorletModel *site)> updateTrafficAnalytics;
    // One aggregation run of `site`, whose progress shows on `store`, the store running it.
    std::function<QCoro::Task<>(VorletStore &store, Model::MyVorletModel *site)> aggregate;
    std::function<QCoro::Task<>(Model::MyVorletModel *site)> pinToStashery;
    std::function<QCoro::Task<std::optional<Publish::StasheryPinStatus>>(Model::MyVorletModel *site)>
        checkStasheryPinStatus;

    // --- observers of the lists (GUI thread, one event-loop turn after the change) ------------
    std::function<void(const QList<Model::MyVorletModel *> &sites)> linkModelMyVorlets;
    std::function<void(const QList<FollowedVorlet *> &sites)> linkModelFollowingVorlets;
    std::function<void(const QList<Model::MyVorletModel *> &sites)> apiUpdateMyVorlets;

};

} // namespace Vorlet::Store
