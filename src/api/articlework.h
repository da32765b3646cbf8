#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace Vorlet::Model {
class MyArticleModel;
}

namespace Vorlet::Writer {
class DraftModel;
}

namespace Vorlet::Api {

class SiteWork;

// The article changes the API asks for, made as the writer makes them: through a draft that is
// filled from the form and sent to its article. GUI thread; one request per site at a time.
class ArticleWork final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ArticleWork)
public:
    struct Upload
    {
        QByteArray data;
        QString fileName; // already checked to be a bare file name
        QString contentType;
    };
    struct ArticleForm
    {
        QString title;
        std::optional<QDateTime> date; // a valid date sent
        QString content;
        QList<Upload> attachments;
    };

    explicit ArticleWork(SiteWork &sites, QObject *parent = nullptr);

    // A new article of the site; gives its id. A failed creation removes its draft again.
    QCoro::Task<Result<QUuid>> createArticle(QUuid siteId, ArticleForm form);
    // Non-empty fields replace the article's; the date only when one is sent; attachments sent
    // replace all of the article's.
    QCoro::Task<Result<>> modifyArticle(QUuid siteId, QUuid articleId, ArticleForm form);
    // Removes the article's files and takes it out of its site, which is saved and rendered.
    QCoro::Task<Result<>> deleteArticle(QUuid siteId, QUuid articleId);

    // At quit: the requests' drafts go, so that each send under way rolls back at its next
    // step (its new folders and a new article with them) instead of being cut off half done;
    // requests still waiting for their turn end without work.
    void cancel();
    // Ends once no request is at work any more.
    QCoro::Task<> settled();
    // At the very end, for the requests whose roll-back did not come to pass in time (their
    // work still waits, on a node that does not answer for instance): what they made in their
    // site's public folder since they began goes, a folder being filled and an empty one alike.
    void removeWhatCutRequestsLeft();

Q_SIGNALS:
    void idle();

private:
    // Fills the draft with the uploads and sends it to its article; a failure is logged with
    // `failureLine` and the draft removed again.
    QCoro::Task<Result<Model::MyArticleModel *>> send(QPointer<Writer::DraftModel> draft, QList<Upload> uploads, QUuid siteId,
                                                      QString failureLine);

    // One request at work for as long as it lives.
    class Running;

    SiteWork &m_sites;
    int m_running = 0;
    bool m_cancelled = false;
    QList<QPointer<Writer::DraftModel>> m_drafts; // the drafts of requests at work
    // The public folder of each request's site at work, and what it held when the request began.
    struct Begun
    {
        QString publicFolder;
        QStringList before;
    };
    QHash<quint64, Begun> m_begun;
    quint64 m_nextRequest = 0;
};

} // namespace Vorlet::Api
