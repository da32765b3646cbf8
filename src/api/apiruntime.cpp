#include "apiruntime.h"

#include "articlework.h"
#include "sitework.h"
#include "vorletapi.h"
#include "vorletapihelper.h"

#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>
#include <ipfs/serverinfo.h>
#include <store/vorletstore.h>

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace Vorlet::Api {

static QCoro::Task<Result<QString>> nodeIdentity()
{
    const Result<QByteArray> body = co_await Ipfs::IPFSDaemon::shared().runAPICommand(u"id"_s, {}, 30);
    if (!body)
        co_return fail(body.error());
    const QJsonValue id = QJsonDocument::fromJson(*body).object().value(u"ID"_s);
    if (!id.isString())
        co_return fail(ErrorCode::Node, u"failed to get node id."_s);
    co_return id.toString();
}

ApiRuntime::ApiRuntime(Store::VorletStore &store, SiteWorkHooks hooks, QObject *parent)
    : QObject(parent)
{
    m_work = std::make_unique<SiteWork>(store, std::move(hooks));
    m_articles = std::make_unique<ArticleWork>(*m_work);
    m_api = std::make_unique<VorletAPI>(*m_work, *m_articles);
    VorletAPIHelper::Node node;
    node.id = &nodeIdentity;
    node.serverInfo = []() -> std::optional<QJsonObject> {
        const std::optional<Ipfs::ServerInfo> &info = Ipfs::IPFSState::shared().serverInfo();
        if (!info)
            return std::nullopt;
        return Ipfs::toJson(*info);
    };
    m_helper = std::make_unique<VorletAPIHelper>(*m_api, node);
    VorletAPIHelper::setShared(m_helper.get());
    VorletAPIHelper *helper = m_helper.get();
    // Before the library has loaded, the server would answer that its sites do not exist: it
    // starts once they are there.
    m_api->sitesHandedOver = [helper, &store] {
        if (store.isLoaded())
            helper->relaunchServer();
    };
    // Every assignment of the store's own sites is handed over whole, and relaunches the server.
    connect(&store, &Store::VorletStore::myVorletsChanged, this, [this, &store] { m_api->updateMyVorlets(store.myVorlets()); });
    connect(&store, &Store::VorletStore::loaded, this, [this, &store] { m_api->updateMyVorlets(store.myVorlets()); });
    m_api->updateMyVorlets(store.myVorlets());
}

QCoro::Task<> ApiRuntime::shutDown(bool stopServer)
{
    if (stopServer) {
        m_api->close();
        m_helper->stopServerLater();
    }
    m_articles->cancel();
    co_await m_articles->settled();
}

ApiRuntime::~ApiRuntime()
{
    m_api->close(); // requests waiting for the GUI thread give up before the server stops
    m_helper.reset();
    m_articles->removeWhatCutRequestsLeft();
    m_api.reset();
    m_articles.reset();
    m_work.reset();
}

} // namespace Vorlet::Api
