#pragma once

#include "sitesheetservices.h"

#include <aggregation/aggregationservices.h>

class QWidget;

namespace Vorlet::Model {
class MyArticleModel;
class MyVorletModel;
} // namespace Vorlet::Model

namespace Vorlet::Store {
class VorletStore;
}

// The editing sheets of sites and posts as the sidebar and the main window present them, each
// over the table it is given.
namespace Vorlet::Views::SheetFactories {

QWidget *createVorlet(Store::VorletStore &store, const SiteSheetServices &services);
QWidget *vorletInfo(Store::VorletStore &store, const SiteSheetServices &services, Model::MyVorletModel *site);
QWidget *vorletEdit(Store::VorletStore &store, const SiteSheetServices &services, Model::MyVorletModel *site);
QWidget *vorletCustomCode(Store::VorletStore &store, const SiteSheetServices &services, Model::MyVorletModel *site);
QWidget *articleSettings(const SiteSheetServices &services, Model::MyArticleModel *article);
QWidget *mintSettings(Store::VorletStore &store, const SiteSheetServices &services, Model::MyVorletModel *site);
QWidget *aggregationSettings(const Aggregation::AggregationServices &services, Model::MyVorletModel *site);

} // namespace Vorlet::Views::SheetFactories
