#include "batchdeletemenu.h"

#include <views/widgets/tr.h>

#include <aggregation/aggregatedposts.h>
#include <model/myvorletmodel.h>
#include <store/vorletstore.h>

#include <QMenu>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

QMenu *addBatchDeleteMenu(QMenu &menu, Model::MyVorletModel *site, const Aggregation::AggregationServices &services)
{
    if (!site)
        return nullptr;
    const QStringList domains = Aggregation::AggregatedPosts::sourceDomains(*site);
    if (domains.isEmpty())
        return nullptr;
    QMenu *batch = menu.addMenu(Tr::tr("Batch Delete"));
    batch->setObjectName(u"batchDelete"_s);
    QPointer<Model::MyVorletModel> guarded(site);
    for (const QString &domain : domains) {
        // The count sits where a shortcut would, right-aligned like a badge.
        const QString label = Tr::tr("Posts from %1").arg(domain) + u'\t'
                              + QString::number(Aggregation::AggregatedPosts::postCount(*site, domain));
        QAction *action = batch->addAction(label);
        action->setData(domain);
        QObject::connect(action, &QAction::triggered, batch, [guarded, domain, services] {
            // A record or page that could not be written after the delete shows on the site's row.
            services.store->finishSiteAction(u"Deleting the posts from "_s + domain, guarded,
                                             Aggregation::AggregatedPosts::deleteAggregatedPosts(guarded, domain, services));
        });
    }
    return batch;
}

} // namespace Vorlet::Views
