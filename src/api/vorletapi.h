#pragma once

#include "apireply.h"
#include "apirequest.h"
#include "publicroutes.h"
#include "routetable.h"

#include <platform/result.h>

#include <QDateTime>
#include <QJsonObject>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <optional>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Api {

class ArticleWork;
class SiteWork;

// The handlers of the site and article routes, answering from the own sites the store hands
// over (its very objects, read on the GUI thread). Reading routes answer with the records;
// changing routes wait for the local work on the GUI thread (at most `workTimeout`) and answer
// with its real outcome. Lives on the GUI thread; handle() is called on server threads.
class VorletAPI final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletAPI)
public:
    VorletAPI(SiteWork &work, ArticleWork &articles, QObject *parent = nullptr);
    ~VorletAPI() override;

    // GUI thread: the store's new list of own sites; then `sitesHandedOver` (the relaunch).
    void updateMyVorlets(const QList<Model::MyVorletModel *> &sites);
    std::function<void()> sitesHandedOver;
    // The sites' ids and public folders as last handed over; any thread.
    QList<PublicRoutes::Site> publicSites() const;

    // A request already matched, its method allowed and its credentials checked.
    ApiReply handle(const RouteTable::Match &match, const ApiRequest &request);

    std::chrono::milliseconds workTimeout{120'000};

    // GUI thread, before the server stops at exit: requests still waiting for the GUI thread
    // (queued, or begun there) are answered at once, later ones are refused.
    void close();

    // Runs `work` on the GUI thread and waits for it (at most `workTimeout`); fails at once
    // once closed. Server threads only.
    template<typename T>
    Result<T> onGui(std::function<QCoro::Task<Result<T>>()> work);
    template<typename T>
    Result<T> readGui(std::function<Result<T>()> read);

    // "name", "about", "template" as text, "avatar" as an image of an accepted type.
    struct SiteFormFields
    {
        QString name;
        QString about;
        QString templateName;
        QByteArray avatar; // image bytes
    };
    static SiteFormFields parseVorletForm(const ApiRequest &request);
    // "title", "date", "content" as text; attachments with a file name that is a bare name, at
    // least one byte and an accepted content type, in body order.
    struct ArticleFormFields
    {
        QString title;
        QString date;
        QString content;
        struct Upload
        {
            QByteArray data;
            QString fileName;
            QString contentType;
        };
        QList<Upload> attachments;
    };
    static ArticleFormFields parseArticleForm(const ApiRequest &request);
    // An internet date-time without fractional seconds ("2024-03-01T09:30:00Z"), or nothing.
    static std::optional<QDateTime> articleDate(const QString &text);
    static QUuid uuidParameter(const ApiRequest &request, const QString &key);

private:
    ApiReply getMyVorlets();
    ApiReply getMyVorlet(const QUuid &id);
    ApiReply createMyVorlet(const ApiRequest &request);
    ApiReply modifyMyVorlet(const QUuid &id, const ApiRequest &request);
    ApiReply deleteMyVorlet(const QUuid &id);
    ApiReply publishMyVorlet(const QUuid &id);
    ApiReply getMyVorletArticles(const QUuid &id);
    ApiReply getMyVorletArticle(const QUuid &id, const QUuid &articleId);
    ApiReply createMyVorletArticle(const QUuid &id, const ApiRequest &request);
    ApiReply modifyMyVorletArticle(const QUuid &id, const QUuid &articleId, const ApiRequest &request);
    ApiReply deleteMyVorletArticle(const QUuid &id, const QUuid &articleId);

    SiteWork &m_work;
    ArticleWork &m_articles;
    std::atomic<bool> m_closed{false};
    std::shared_mutex m_gateMutex;
    QObject *m_gate; // the context of every hop to the GUI thread
    QList<QPointer<Model::MyVorletModel>> m_sites; // GUI thread only
    mutable std::mutex m_mutex;
    QList<PublicRoutes::Site> m_publicSites;
};

} // namespace Vorlet::Api
