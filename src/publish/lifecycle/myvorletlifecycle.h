#pragma once

#include "myarticlelifecycle.h"
#include <publish/publishingnode.h>

#include <model/myvorletmodel.h>
#include <platform/result.h>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace Vorlet::Publish {

// Copies the template's assets into a new site's public folder (the renderer provides it).
using CopyTemplateAssets = std::function<Result<>(Model::MyVorletModel &site)>;
// Loads one draft folder of a site (the writer provides it); an error leaves the draft out.
using DraftLoader = std::function<Result<QObject *>(const QString &folder, Model::MyVorletModel &site)>;

// A new site: a fresh id, its IPNS key in the node, its five folders and the template's
// assets, and a copy of the key in the secret store. Not saved: the caller saves it. Without
// `copyTemplateAssets` it fails with MissingTemplateError before anything is made; a failure
// after the key was made removes the key and the site's folders again before it is given.
QCoro::Task<Result<Model::MyVorletModel *>> createMyVorlet(QString name, QString about,
                                                           QString templateName,
                                                           std::shared_ptr<PublishingNode> node,
                                                           CopyTemplateAssets copyTemplateAssets);

// One site folder "My/<id>" with its record, credentials, images, drafts, articles and
// operation record. A missing "Drafts" or "Articles" folder is logged and counts as empty.
// The writer's loaders read the drafts of new articles and the articles' edit drafts.
// Without `readCredentials` the credentials are left for the caller (the secret store must
// not be read from several threads at once; see Model::withRestoredCredentials()).
[[nodiscard]] Result<Model::MyVorletModel *> loadMyVorlet(const QString &folder,
                                                          const DraftLoader &loadDraft = {},
                                                          const ArticleDraftLoader &loadArticleDraft = {},
                                                          bool readCredentials = true);

// Every site folder under `myRoot`, in name order. A site that cannot be read is logged with its
// folder and left out; nothing on disk is changed.
QList<Model::MyVorletModel *> loadMyVorlets(const QString &myRoot, const DraftLoader &loadDraft = {});

// Writes "vorlet.json" and keeps the credentials in the secret store.
[[nodiscard]] Result<> saveMyVorlet(const Model::MyVorletModel &site);

// Removes the site's private and public folders (a folder already gone counts as removed),
// then its key from the node and the secret store, and its credentials, in the background.
[[nodiscard]] Result<> deleteMyVorlet(Model::MyVorletModel &site, std::shared_ptr<PublishingNode> node);

// Fills the site's operation record from "ops.json"; keeps it as it was on any failure.
void loadOps(Model::MyVorletModel &site);

} // namespace Vorlet::Publish
