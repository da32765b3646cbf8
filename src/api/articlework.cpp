/*
 * Creates, modifies and deletes articles in coroutines on the GUI thread. Each request counts
 * itself with Running, waits for its site's turn and only then looks up the site and article,
 * since both may have gone meanwhile. Creating and modifying fill a draft and hand it to send(),
 * which stores it as an article; deleting works on the files and the model directly. At quit the
 * order is cancel(), settled(), then removeWhatCutRequestsLeft(), which relies on the folder
 * listings kept in m_begun.
 */
#include "articlework.h"

#include "sitework.h"
#include "tr.h"

#include <platform/foldertree.h>
#include <platform/nextemission.h>
#include <model/checkednames.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <publish/debugline.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <sitebuild/buildproblems.h>
#include <sitebuild/siterender.h>
#include <store/vorletstore.h>
#include <writer/draftmodel.h>
#include <publish/unfinishedwork.h>
#include <writer/draftsend.h>

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>

#include <utility>

using namespace Qt::StringLiterals;

namespace Vorlet::Api {

static Q_LOGGING_CATEGORY(lcArticleWork, "VorletAPIArticleWork")

using Model::MyArticleModel;
using Model::MyVorletModel;
using Writer::DraftModel;

ArticleWork::ArticleWork(SiteWork &sites, QObject *parent)
    : QObject(parent)
    , m_sites(sites)
{
}

class ArticleWork::Running final
{
public:
    explicit Running(ArticleWork &work) : m_work(&work) { ++work.m_running; }
    ~Running()
    {
        // A request's coroutine may outlive the ArticleWork, hence the QPointer; the last request
        // to end wakes settled().
        if (m_work && --m_work->m_running == 0)
            Q_EMIT m_work->idle();
    }
    Q_DISABLE_COPY_MOVE(Running)

private:
    QPointer<ArticleWork> m_work;
};

void ArticleWork::cancel()
{
    // Never set back: requests that get their turn later see it and end with closing().
    m_cancelled = true;
    // Emptied before the loop, so nothing changes the list being walked. Deleting each draft at
    // once turns the QPointer held by its send() null.
    const QList<QPointer<DraftModel>> drafts = std::exchange(m_drafts, {});
    for (const QPointer<DraftModel> &draft : drafts) {
        if (!draft)
            continue;
        (void)draft->remove(); // its folder too: nothing of the request stays
        delete draft.data();
    }
}

QCoro::Task<> ArticleWork::settled()
{
    // Checked again after each signal, as another request may have begun before this resumes.
    while (m_running > 0)
        co_await nextEmission(this, &ArticleWork::idle);
}

static QStringList entriesOf(const QString &folder)
{
    // Hidden entries are listed because staging folders start with a dot.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

void ArticleWork::removeWhatCutRequestsLeft()
{
    // Requests that ended have taken their entry out, so only cut ones are left. If the folder
    // held A and now holds A, .B.sending, an empty C and a filled D, then .B.sending and C go
    // while A and D stay.
    for (const Begun &begun : std::as_const(m_begun)) {
        const QDir folder(begun.publicFolder);
        for (const QString &name : entriesOf(begun.publicFolder)) {
            if (begun.before.contains(name))
                continue;
            QDir made(folder.filePath(name));
            const bool staging = name.startsWith(u'.') && name.endsWith(u".sending"_s);
            if (staging || made.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
                qCInfo(lcArticleWork).noquote() << "Removing what a cut request left:" << made.path();
                (void)FolderTree::remove(made.path());
            }
        }
    }
    m_begun.clear();
}

static tl::unexpected<Error> closing()
{
    return fail(ErrorCode::Cancelled, Tr::tr("The application is closing."));
}

static MyArticleModel *articleIn(MyVorletModel *site, const QUuid &id)
{
    // A missing site gives null as well, so callers need just one check.
    if (!site || !site->articles())
        return nullptr;
    for (MyArticleModel *article : *site->articles()) {
        if (article->id() == id)
            return article;
    }
    return nullptr;
}

static Result<> addUploads(DraftModel &draft, const QList<ArticleWork::Upload> &uploads)
{
    // Stops at the first upload that fails; those already added go with the draft, which send()
    // then removes.
    for (const ArticleWork::Upload &upload : uploads) {
        const Result<Model::Attachment *> added = draft.addAttachmentFromData(upload.data, upload.fileName, upload.contentType);
        if (!added)
            return fail(added.error());
    }
    return {};
}

static QString logLine(const QString &line, const MyVorletModel &site, const Error &error)
{
    return line + site.name() + u" ("_s + site.idString() + u"), error: "_s + error.message;
}

QCoro::Task<Result<MyArticleModel *>> ArticleWork::send(QPointer<DraftModel> draft, QList<Upload> uploads, QUuid siteId,
                                                        QString failureLine)
{
    // Until the upload is a post (or put back), quitting asks first.
    const Publish::UnfinishedWork::Token work = Publish::UnfinishedWork::start(u"storing a post sent to the local API"_s);
    Result<> filled = addUploads(*draft, uploads);
    // Saved only with every upload in; a failure of either skips the sending and shares the
    // clean-up below.
    if (filled)
        filled = draft->save();
    // After a good save the empty error is only a start value, replaced by what the send gives.
    Result<MyArticleModel *> article = fail(filled ? Error{} : filled.error());
    if (filled) {
        Result<MyArticleModel *> sent = co_await Writer::saveToArticle(draft, m_sites.hooks().draftSend);
        article = std::move(sent);
    }
    if (!article) {
        // Looked up anew by id, since the site may have gone during the send; so may the draft,
        // hence the checks on it.
        if (MyVorletModel *still = m_sites.site(siteId))
            Publish::printDebugLine(logLine(failureLine, *still, article.error()));
        if (draft) // nothing of a failed request stays among the site's drafts
            (void)draft->remove();
    }
    // The draft was made for this request alone: sent or not, it goes with the answer.
    m_drafts.removeAll(draft);
    m_drafts.removeAll(nullptr);
    if (draft)
        draft->deleteLater();
    co_return article;
}

QCoro::Task<Result<QUuid>> ArticleWork::createArticle(QUuid siteId, ArticleForm form)
{
    const Running running(*this);
    // Held until the coroutine ends, which keeps other requests for this site waiting.
    Ipfs::ActorQueue::Turn turn = co_await m_sites.enterSite(siteId);
    if (m_cancelled)
        co_return closing();
    MyVorletModel *site = m_sites.site(siteId);
    if (!site)
        co_return fail(ErrorCode::NotFound, Tr::tr("The site is gone."));
    Result<DraftModel *> made = DraftModel::createForMyVorlet(*site);
    if (!made) {
        Publish::printDebugLine(logLine(u"failed to create article for vorlet: "_s, *site, made.error()));
        co_return fail(made.error());
    }
    QPointer<DraftModel> draft(*made);
    m_drafts.append(draft);
    const quint64 request = m_nextRequest++;
    // Listed before the send makes anything, so that what is new afterwards can be told from older
    // entries. The guard below takes the entry out however the coroutine ends.
    m_begun.insert(request, {site->publicBasePath(), entriesOf(site->publicBasePath())});
    const auto ended = qScopeGuard([this, request] { m_begun.remove(request); });
    draft->setTitle(form.title);
    draft->setDate(form.date.value_or(QDateTime::currentDateTimeUtc()));
    draft->setContent(form.content);
    const Result<MyArticleModel *> article =
        co_await send(draft, form.attachments, siteId, u"failed to create article for vorlet: "_s);
    if (!article)
        co_return fail(article.error());
    co_return (*article)->id();
}

QCoro::Task<Result<>> ArticleWork::modifyArticle(QUuid siteId, QUuid articleId, ArticleForm form)
{
    const Running running(*this);
    Ipfs::ActorQueue::Turn turn = co_await m_sites.enterSite(siteId);
    if (m_cancelled)
        co_return closing();
    MyVorletModel *site = m_sites.site(siteId);
    // A missing site gives a null article, so the check below also covers each later use of *site.
    MyArticleModel *article = articleIn(site, articleId);
    if (!article)
        co_return fail(ErrorCode::NotFound, Tr::tr("The article is gone."));
    Result<DraftModel *> made = DraftModel::createFromArticle(*article);
    if (!made) {
        Publish::printDebugLine(logLine(u"failed to modify article for vorlet: "_s, *site, made.error()));
        co_return fail(made.error());
    }
    QPointer<DraftModel> draft(*made);
    m_drafts.append(draft);
    const quint64 request = m_nextRequest++;
    m_begun.insert(request, {site->publicBasePath(), entriesOf(site->publicBasePath())});
    const auto ended = qScopeGuard([this, request] { m_begun.remove(request); });
    // Empty means not sent, so a request cannot clear the title or the content.
    if (!form.title.isEmpty())
        draft->setTitle(form.title);
    if (form.date) // an edit keeps the article's date unless a new one is sent
        draft->setDate(*form.date);
    if (!form.content.isEmpty())
        draft->setContent(form.content);
    if (!form.attachments.isEmpty()) {
        // Names are gathered first so that the deletions do not disturb the walk. They run before
        // send() adds the uploads: an article with a.png that is sent a new a.png ends up with the
        // new one.
        QStringList names;
        for (const Model::Attachment *attachment : draft->attachments())
            names.append(attachment->name());
        for (const QString &name : std::as_const(names))
            draft->deleteAttachment(name);
    }
    const Result<MyArticleModel *> sent =
        co_await send(draft, form.attachments, siteId, u"failed to modify article for vorlet: "_s);
    if (!sent)
        co_return fail(sent.error());
    co_return Result<>{};
}

QCoro::Task<Result<>> ArticleWork::deleteArticle(QUuid siteId, QUuid articleId)
{
    const Running running(*this);
    Ipfs::ActorQueue::Turn turn = co_await m_sites.enterSite(siteId);
    if (m_cancelled)
        co_return closing();
    QPointer<MyVorletModel> site(m_sites.site(siteId));
    MyArticleModel *article = articleIn(site, articleId);
    if (!article)
        co_return fail(ErrorCode::NotFound, Tr::tr("The article is gone."));
    // The site's pages still name the post until its render below.
    const Render::BuildProblems::Underway underway(siteId);
    // Its slug folder, record and public folder; removal errors are passed over.
    const std::optional<QString> slug = article->record().own.slug;
    // The slug becomes part of a path that is removed with all it holds, so it has to pass the
    // check first.
    if (slug && Model::isValidSlug(*slug))
        (void)FolderTree::remove(MyVorletModel::publicRootPath() + u'/' + site->idString() + u'/' + *slug);
    // The paths come from the article, so the removals have to precede setArticles(), which
    // deletes it.
    QFile::remove(article->path());
    (void)FolderTree::remove(article->publicBasePath());

    Store::VorletStore &store = m_sites.store();
    // Deselected first, or the store would go on pointing at an article about to be deleted.
    if (store.selectedArticle() && store.selectedArticle()->id() == articleId)
        store.setSelectedArticle(nullptr);
    QList<MyArticleModel *> remaining = *site->articles();
    remaining.removeAll(article);
    site->setArticles(remaining); // deletes the article
    site->update([](Model::MyVorletRecord &record) { record.updated = QDateTime::currentDateTimeUtc(); });
    const Result<> saved = Publish::saveMyVorlet(*site);
    store.refreshSelectedArticles();
    // The files are gone by now whether or not the save went well; a failed save is returned and
    // no render starts. The log line uses articleId because the article itself no longer exists.
    if (!saved) {
        Publish::printDebugLine(u"failed to delete vorlet article: "_s + articleId.toString(QUuid::WithoutBraces).toUpper()
                                + u", error: "_s + saved.error().message);
        co_return saved;
    }
    // The site's pages follow in the background; a failure there is only logged.
    QCoro::connect(Render::SiteRender::savePublic(*site, m_sites.hooks().build), this, [](const Result<> &) {});
    // The answer does not wait for the render, and settled() does not count it.
    co_return Result<>{};
}

} // namespace Vorlet::Api
