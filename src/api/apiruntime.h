#pragma once

#include "siteworkhooks.h"

#include <QCoroTask>
#include <QObject>

#include <memory>

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Api {

class ArticleWork;
class SiteWork;
class VorletAPI;
class VorletAPIHelper;

// The local API as the application runs it: the shared helper over the store's own sites, the
// node's identity and information, relaunched whenever the store's list changes and whenever an
// article is built. Made once in main() on the GUI thread, after the store.
class ApiRuntime final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ApiRuntime)
public:
    ApiRuntime(Store::VorletStore &store, SiteWorkHooks hooks, QObject *parent = nullptr);
    ~ApiRuntime() override;

    VorletAPIHelper &helper() { return *m_helper; }
    // The quit sequence's part: articles being sent roll back; with `stopServer`, requests
    // waiting for the GUI thread are answered at once and the server stops without waiting on
    // any client. Ends when no article work is left; the caller bounds the wait.
    QCoro::Task<> shutDown(bool stopServer);

private:
    std::unique_ptr<SiteWork> m_work;
    std::unique_ptr<ArticleWork> m_articles;
    std::unique_ptr<VorletAPI> m_api;
    std::unique_ptr<VorletAPIHelper> m_helper;
};

} // namespace Vorlet::Api
