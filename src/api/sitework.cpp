/*
 * Carries out the creation, change, deletion and publishing of a site as coroutines on the store's
 * models. Changing, deleting and publishing first wait for the site's turn in its queue and then
 * look the site up by id, since an earlier request may have removed it. A new site needs no turn,
 * because it enters the store's list only when it is finished. Models can vanish during a wait, so
 * those used across one are held in a QPointer and tested again.
 */
#include "sitework.h"

#include "tr.h"

#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <publish/debugline.h>
#include <model/myvorletavatar.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <sitebuild/articlebuild.h>
#include <sitebuild/siterebuild.h>
#include <sitebuild/siterender.h>
#include <store/vorletstore.h>

#include <QPointer>

using namespace Qt::StringLiterals;

namespace Vorlet::Api {

using Model::MyVorletModel;

// The store is kept by reference and must outlive this object.
SiteWork::SiteWork(Store::VorletStore &store, SiteWorkHooks hooks, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_hooks(std::move(hooks))
{
}

SiteWork::~SiteWork() = default;

MyVorletModel *SiteWork::site(const QUuid &id) const
{
    if (id.isNull())
        return nullptr;
    for (MyVorletModel *candidate : m_store.myVorlets()) {
        if (candidate->id() == id)
            return candidate;
    }
    return nullptr;
}

// The queue is made at the first request for an id and is not removed here afterwards, so later
// requests for that id line up in the same one.
QCoro::Task<Ipfs::ActorQueue::Turn> SiteWork::enterSite(QUuid id)
{
    std::shared_ptr<Ipfs::ActorQueue> &queue = m_queues[id];
    if (!queue)
        queue = std::make_shared<Ipfs::ActorQueue>();
    co_return co_await queue->enter();
}

Result<QString> SiteWork::resolveTemplate(const QString &requested) const
{
    // An unset hook counts as no templates, so even an empty request fails then.
    const QStringList names = m_hooks.templateNames ? m_hooks.templateNames() : QStringList();
    if (names.isEmpty())
        return fail(VorletError::MissingTemplateError, ErrorCode::Invalid, Tr::tr("There is no site template."));
    if (requested.isEmpty())
        return names.first();
    for (const QString &name : names) {
        if (name.compare(requested, Qt::CaseInsensitive) == 0)
            return name;
    }
    return fail(VorletError::MissingTemplateError, ErrorCode::Invalid,
                Tr::tr("There is no template named \"%1\".").arg(requested));
}

// The line passed in must bring its own separator: "failed to delete vorlet: " gives "failed to
// delete vorlet: Name (id), error: message".
static QString siteError(const QString &line, const MyVorletModel &site, const Error &error)
{
    return line + site.name() + u" ("_s + site.idString() + u"), error: "_s + error.message;
}

QCoro::Task<Result<QUuid>> SiteWork::createSite(SiteForm form)
{
    // Resolved before anything is made, so an unknown template name fails with nothing to clean
    // up.
    const Result<QString> templateName = resolveTemplate(form.templateName);
    if (!templateName)
        co_return fail(templateName.error());
    Result<MyVorletModel *> made = co_await Publish::createMyVorlet(form.name, form.about, *templateName, m_hooks.node,
                                                                     m_hooks.copyTemplateAssets);
    if (!made)
        co_return fail(made.error());
    QPointer<MyVorletModel> site(*made);
    // Starts as success; each step below runs only while it still is, so the first error is the
    // one reported.
    Result<> done;
    if (!form.avatar.isNull())
        done = Publish::updateAvatarFromImage(*site, form.avatar);
    if (done)
        done = Publish::saveMyVorlet(*site);
    if (done) {
        Result<> rendered = co_await Render::SiteRender::savePublic(*site, m_hooks.build);
        done = std::move(rendered);
    }
    // Two ways to fail: a step returned an error, or the model was destroyed while the render was
    // awaited. In the second case done still holds success, so the Cancelled error is made up
    // below.
    if (!done || !site) {
        // Nothing of a failed creation stays behind: folders, key and keychain copy go again.
        if (site) {
            (void)Publish::deleteMyVorlet(*site, m_hooks.node);
            // Deleted at once rather than later: the model has not been put in the store's list
            // yet.
            delete site.data();
        }
        m_store.setAlertTitle(Tr::tr("Failed to create vorlet"));
        m_store.setAlertMessage(QString());
        m_store.setIsShowingAlert(true);
        co_return fail(done ? Error{ErrorCode::Cancelled, Tr::tr("The site went away while it was made."), {}} : done.error());
    }
    const QUuid id = site->id();
    // The list takes the site before the selection points at it, so the selected view names a site
    // the store holds.
    m_store.changeMyVorlets([&](QList<MyVorletModel *> &list) { list.prepend(site.data()); });
    m_store.setSelectedView(Store::VorletDetailViewType::myVorlet(site.data()));
    co_return id;
}

QCoro::Task<Result<>> SiteWork::modifySite(QUuid id, SiteForm form)
{
    Ipfs::ActorQueue::Turn turn = co_await enterSite(id);
    QPointer<MyVorletModel> site(this->site(id));
    if (!site)
        co_return fail(ErrorCode::NotFound, Tr::tr("The site is gone."));
    QString templateName;
    // resolveTemplate would turn an empty name into the first template, so it is asked only when a
    // name was sent. Resolving before the update below means an unknown name leaves the record
    // untouched.
    if (!form.templateName.isEmpty()) {
        const Result<QString> resolved = resolveTemplate(form.templateName);
        if (!resolved)
            co_return fail(resolved.error());
        templateName = *resolved;
    }
    // An empty field means "keep", so a request cannot clear a name or an about text.
    site->update([&](Model::MyVorletRecord &record) {
        if (!form.name.isEmpty())
            record.name = form.name;
        if (!form.about.isEmpty())
            record.about = form.about;
        if (!templateName.isEmpty())
            record.templateName = templateName;
    });
    Result<> done;
    if (!form.avatar.isNull())
        done = Publish::updateAvatarFromImage(*site, form.avatar);
    if (done)
        done = Publish::saveMyVorlet(*site);
    // Runs after the record has its new template, because the hook finds the assets by the
    // template name in the record. It also runs when the template did not change.
    if (done && m_hooks.copyTemplateAssets)
        done = m_hooks.copyTemplateAssets(*site);
    if (done) {
        // The menu's Rebuild, without its sheet and notice: every post on parallel workers, then
        // the site's own pages. The publish below is this request's.
        Render::SiteBuildHooks build = m_hooks.build;
        // Cleared on the local copy only; m_hooks keeps its own.
        build.notifyRebuilt = {};
        QCoro::Task<Result<Render::SiteRebuild::Summary>> rebuilding = Render::SiteRebuild::rebuild(
            *site, std::move(build), Render::SiteRebuild::Progress::Quiet, Render::SiteRebuild::Publishing::Left);
        const Result<Render::SiteRebuild::Summary> rebuilt = co_await std::move(rebuilding);
        // One failed post is enough to stop the publish: with 2 failures among 30 the error begins
        // "2 of 30 posts failed to build".
        if (!rebuilt)
            done = fail(rebuilt.error());
        else if (rebuilt->failed > 0)
            done = fail(ErrorCode::Invalid,
                        Tr::tr("%1 of %2 posts failed to build: %3")
                            .arg(QString::number(rebuilt->failed), QString::number(rebuilt->articles), rebuilt->reason));
    }
    if (!done || !site) {
        const Error error = done ? Error{ErrorCode::Cancelled, Tr::tr("The site is gone."), {}} : done.error();
        if (site)
            Publish::printDebugLine(siteError(u"failed to modify vorlet info: "_s, *site, error));
        co_return fail(error);
    }
    Model::NotificationCenter::instance().post(Model::NotificationName::loadArticle);
    // Not awaited: the caller gets success once the build is done, and a later publish error only
    // reaches the debug output from here.
    startPublish(site, u"failed to modify vorlet info: "_s);
    co_return Result<>{};
}

QCoro::Task<Result<>> SiteWork::deleteSite(QUuid id)
{
    Ipfs::ActorQueue::Turn turn = co_await enterSite(id);
    MyVorletModel *site = this->site(id);
    if (!site)
        co_return fail(ErrorCode::NotFound, Tr::tr("The site is gone."));
    // Files and key go first. If that fails the site stays in the store and the selection is kept,
    // so the request can be repeated.
    const Result<> deleted = Publish::deleteMyVorlet(*site, m_hooks.node);
    if (!deleted) {
        Publish::printDebugLine(siteError(u"failed to delete vorlet: "_s, *site, deleted.error()));
        co_return deleted;
    }
    // The selection is dropped before the list changes, so the selected view does not name a site
    // that has left the list.
    if (m_store.selectedView() && m_store.selectedView()->myVorletSite() == site)
        m_store.setSelectedView(std::nullopt);
    m_store.changeMyVorlets([&](QList<MyVorletModel *> &list) {
        list.removeIf([&](const MyVorletModel *candidate) { return candidate->id() == id; });
    });
    // Deferred to the event loop, so code further up the stack that still holds the pointer can
    // finish; QPointers to the site turn null when it is destroyed.
    site->deleteLater();
    co_return Result<>{};
}

// The publish holds the site's turn until it ends, so a change or deletion of the same site
// asked for meanwhile waits for it rather than altering the folder being published.
static QCoro::Task<> publishInTurn(std::shared_ptr<Ipfs::ActorQueue> queue, Ipfs::ActorQueue::Turn turn,
                                   QCoro::Task<Result<>> publishing, QPointer<MyVorletModel> site)
{
    Q_UNUSED(queue) // kept alive until the turn is given back
    const Result<> published = co_await std::move(publishing);
    if (!published && site)
        Publish::printDebugLine(siteError(u"failed to publish vorlet: "_s, *site, published.error()));
    // Reached after success and failure alike; without it the next request for this site would go
    // on waiting.
    turn.release();
}

QCoro::Task<Result<>> SiteWork::publishSite(QUuid id)
{
    Ipfs::ActorQueue::Turn turn = co_await enterSite(id);
    MyVorletModel *site = this->site(id);
    if (!site)
        co_return fail(ErrorCode::NotFound, Tr::tr("The site is gone."));
    const QPointer<MyVorletModel> guarded(site);
    // The entry exists because enterSite made it. The task is not awaited: QCoro coroutines start
    // at once and run on by themselves, so the success returned next means the publish was
    // started, not that it ended well.
    publishInTurn(m_queues.at(id), std::move(turn), m_store.publishSite(guarded), guarded);
    co_return Result<>{};
}

void SiteWork::startPublish(MyVorletModel *site, const QString &failureLine)
{
    // The site may be deleted before the publish ends, so the callback holds a QPointer and stays
    // silent when it is null. With this as the context, the callback is also dropped if SiteWork
    // goes first.
    QPointer<MyVorletModel> guarded(site);
    QCoro::connect(m_store.publishSite(guarded), this, [guarded, failureLine](const Result<> &published) {
        if (!published && guarded)
            Publish::printDebugLine(siteError(failureLine, *guarded, published.error()));
    });
}

} // namespace Vorlet::Api
