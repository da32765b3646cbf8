#pragma once

#include <sitebuild/sitebuildhooks.h>

#include <QPointer>

namespace Vorlet::Model {
class MyArticleModel;
class MyVorletModel;
} // namespace Vorlet::Model

namespace Vorlet::Store {
class VorletStore;
}

// What follows a draft sent to its post, over the store it was sent in.
namespace Vorlet::Writer::SentDraft {

// The whole site rendered with `build`, then published through the store (not awaited).
void renderAndPublish(QPointer<Store::VorletStore> store, const Render::SiteBuildHooks &build,
                      Model::MyVorletModel &site, Model::MyArticleModel &article);
// The sent post selected in the store's window, while the store is there.
void select(QPointer<Store::VorletStore> store, Model::MyVorletModel &site, Model::MyArticleModel &article);

} // namespace Vorlet::Writer::SentDraft
