#pragma once

#include "vorletquickshareviewmodel.h"

namespace Vorlet::Model {
class MyArticleModel;
class MyVorletModel;
} // namespace Vorlet::Model

namespace Vorlet::Store {
struct StoreServices;
class VorletStore;
} // namespace Vorlet::Store

namespace Vorlet::Writer {

// How the writer meets the central store.
namespace StoreLink {

// The store's site loader with the writer's draft loaders (credentials left to the store's
// restore step, as its own loader does); call on the services before the store is made.
void addDraftLoaders(Store::StoreServices &services);

// The own sites and the sidebar selection, as the quick-share composer reads them.
QuickShareSources quickShareSources(Store::VorletStore &store);

// After a send: the site becomes the sidebar selection, its list is refreshed and the article
// is selected (0.2 s later on the edition's own template, whose page needs a moment); an
// article that is already the selected one is left alone.
void selectSentArticle(Store::VorletStore &store, Model::MyVorletModel &site, Model::MyArticleModel &article);

} // namespace StoreLink

} // namespace Vorlet::Writer
