#pragma once

#include "siteworkhooks.h"

#include <ipfs/actorqueue.h>
#include <platform/result.h>

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QUuid>

#include <map>
#include <memory>

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Api {

// The site changes the API asks for, done on the GUI thread with the store's own sites. Work on
// one site runs one request at a time, and each request checks again that its site still
// exists when its turn comes. Each operation ends with its real outcome; only the network
// publish runs on afterwards, the store's one way: with the node not online the site waits
// for it, and a failure shows on the site's sidebar row.
class SiteWork final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SiteWork)
public:
    struct SiteForm
    {
        QString name;
        QString about;
        QString templateName;
        QImage avatar; // null: none
    };

    SiteWork(Store::VorletStore &store, SiteWorkHooks hooks, QObject *parent = nullptr);
    ~SiteWork() override;

    // The template of that name in any letter case, as the template store spells it; the first
    // template for an empty request; an error for a name no template has.
    [[nodiscard]] Result<QString> resolveTemplate(const QString &requested) const;

    // Makes, saves and renders a new site and puts it first in the store's list; gives its id.
    // Whatever a failed creation made (key, folders) is removed again.
    QCoro::Task<Result<QUuid>> createSite(SiteForm form);
    // Non-empty fields replace the site's; saved, rebuilt, then published in the background.
    QCoro::Task<Result<>> modifySite(QUuid id, SiteForm form);
    // Removes the site's folders and key and takes it out of the store.
    QCoro::Task<Result<>> deleteSite(QUuid id);
    // Starts the publish of the site in its turn, and holds the turn until the publish ends;
    // NotFound when it is gone by then.
    QCoro::Task<Result<>> publishSite(QUuid id);

    // The site's turn: the work of one site runs one request at a time.
    QCoro::Task<Ipfs::ActorQueue::Turn> enterSite(QUuid id);
    // The own site with that id in the store now, or none.
    Model::MyVorletModel *site(const QUuid &id) const;
    Store::VorletStore &store() { return m_store; }
    SiteWorkHooks &hooks() { return m_hooks; }

private:
    void startPublish(Model::MyVorletModel *site, const QString &failureLine);

    Store::VorletStore &m_store;
    SiteWorkHooks m_hooks;
    // Shared with a publish that runs on in its turn, so the queue outlives this object if need be.
    std::map<QUuid, std::shared_ptr<Ipfs::ActorQueue>> m_queues;
};

} // namespace Vorlet::Api
