#pragma once

#include "articlepackage.h"

#include <platform/result.h>

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

namespace Vorlet::Model {
class MyVorletModel;
}

// The store's own work as the application's tables hand it on, over the store they are given.
namespace Vorlet::Store {

class VorletStore;

namespace StoreEntries {

// A site's publish the store's one way: it waits for a node not online, and a failure stays on
// the site's row; with the store gone (the application ending) it is cancelled.
QCoro::Task<Result<>> publishThrough(QPointer<VorletStore> store, Model::MyVorletModel *site);
// The store's alert, while the store is there.
void showAlert(QPointer<VorletStore> store, const QString &title, const QString &message);
// What the store's own sites last published.
QSet<QString> publishedCIDs(const VorletStore &store);
// Post packages into `store`, built and published with `services`.
QCoro::Task<Result<>> importArticles(ArticleImportServices services, VorletStore &store, QList<QUrl> packages,
                                     bool post);

} // namespace StoreEntries

} // namespace Vorlet::Store
