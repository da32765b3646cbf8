#include "publishfailures.h"

#include "buildproblemrecord.h"
#include "publishproblem.h"
#include "sitepublishing.h"
#include "storelog.h"
#include "vorletstore.h"

#include <ipfs/ipfsstate.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <publish/unfinishedwork.h>
#include <sitebuild/buildproblems.h>

#include <QSet>
#include <QTimer>

namespace Vorlet::Store {

using namespace Qt::StringLiterals;

PublishFailures::PublishFailures(VorletStore &store, SitePublishing &publishing)
    : m_store(store)
    , m_publishing(publishing)
{
    // The row of a site whose build failed or was mended changes with it; the problems are kept
    // with the site's records, so that a restart still shows them and publishes nothing.
    QObject::connect(&Render::BuildProblems::shared(), &Render::BuildProblems::changed, &m_store,
                     [this](const QUuid &id) {
                         keepBuildProblem(id);
                         Q_EMIT m_store.publishFailureChanged();
                     });
}

QString PublishFailures::buildProblem(const Model::MyVorletModel &site) const
{
    return Render::BuildProblems::shared().reason(site.id());
}

QString PublishFailures::publishFailure(const Model::MyVorletModel &site) const
{
    return m_failures.value(site.id());
}

void PublishFailures::note(const Model::MyVorletModel &site, const QString &message)
{
    // A failed build is the site's build problem, on its row until a build goes through; kept as
    // a publish failure as well, it would outlast the build that mends it.
    if (!message.isEmpty() && !buildProblem(site).isEmpty())
        return;
    const QString old = m_failures.value(site.id());
    if (old == message)
        return;
    if (message.isEmpty())
        m_failures.remove(site.id());
    else
        m_failures.insert(site.id(), message);
    // Kept with the site's records, so that a restart still shows a site that is not published.
    if (const Result<> kept = PublishProblem::save(site, message); !kept)
        qCWarning(lcVorletStore).noquote() << kept.error().message << kept.error().detail;
    Q_EMIT m_store.publishFailureChanged();
}

void PublishFailures::keepUnderway(const Model::MyVorletModel &site, bool underway)
{
    if (const Result<> kept = PublishProblem::noteUnderway(site, underway); !kept)
        qCWarning(lcVorletStore).noquote() << kept.error().message << kept.error().detail;
}

void PublishFailures::keepBuildProblem(const QUuid &id)
{
    for (const Model::MyVorletModel *site : m_store.myVorlets() + m_store.myArchivedVorlets()) {
        if (site->id() != id)
            continue;
        if (const Result<> kept = BuildProblemRecord::save(*site, Render::BuildProblems::shared().record(id)); !kept)
            qCWarning(lcVorletStore).noquote() << kept.error().message << kept.error().detail;
        return;
    }
}

QCoro::Task<> PublishFailures::rebuildCutOff(QPointer<Model::MyVorletModel> site)
{
    if (!m_store.services().rebuild)
        co_return;
    qCInfo(lcVorletStore).noquote() << u"The last build of "_s + site->name() + u" was cut off; building it again"_s;
    QCoro::Task<Result<>> rebuilding = m_store.services().rebuild(site.data());
    const Result<> rebuilt = co_await std::move(rebuilding);
    if (!rebuilt)
        qCWarning(lcVorletStore).noquote() << "The site whose build was cut off did not build:" << rebuilt.error().message
                                           << rebuilt.error().detail;
}

void PublishFailures::restore()
{
    bool restored = false;
    for (Model::MyVorletModel *site : m_store.myVorlets() + m_store.myArchivedVorlets()) {
        if (const std::optional<Render::BuildProblems::Record> problems = BuildProblemRecord::load(*site)) {
            QSet<QUuid> articles;
            for (const Model::MyArticleModel *article : site->articles().value_or(QList<Model::MyArticleModel *>()))
                articles.insert(article->id());
            if (Render::BuildProblems::shared().restore(site->id(), *problems, articles))
                rebuildCutOff(site);
        }
        if (const std::optional<QString> reason = PublishProblem::load(*site)) {
            m_failures.insert(site->id(), *reason);
            restored = true;
        }
        // A publish the end of the last run cut off goes out again once the node is online; the
        // row says it waits meanwhile.
        if (PublishProblem::wasUnderway(*site)) {
            qCInfo(lcVorletStore).noquote() << u"Publishing "_s + site->name()
                                                   + u" again: its last publish was cut off when the application ended"_s;
            m_publishing.setWaitingForNode(site, true);
            if (m_publishing.node() && m_publishing.node()->online())
                QTimer::singleShot(0, &m_store, [this] { m_publishing.publishWaitingSites(); });
        }
    }
    if (restored)
        Q_EMIT m_store.publishFailureChanged();
}

QCoro::Task<std::optional<Error>> PublishFailures::failureOf(QString what, QCoro::Task<Result<>> action)
{
    Publish::UnfinishedWork::Token work = Publish::UnfinishedWork::start(what);
    QPointer<VorletStore> self(&m_store);
    const Result<> done = co_await std::move(action);
    if (done || !self)
        co_return std::nullopt;
    qCInfo(lcVorletStore).noquote() << what << "failed:" << done.error().message << done.error().detail;
    co_return done.error();
}

QCoro::Task<> PublishFailures::finishSiteAction(QString what, QPointer<Model::MyVorletModel> site,
                                                QCoro::Task<Result<>> action)
{
    const std::optional<Error> failure = co_await failureOf(std::move(what), std::move(action));
    // A publish skipped for a rebuild under way is done by that rebuild's end.
    if (failure && site && failure->code != ErrorCode::Cancelled)
        note(*site, failure->message);
}

QCoro::Task<> PublishFailures::finishAlertedAction(QString what, QString failureTitle, QCoro::Task<Result<>> action)
{
    if (const std::optional<Error> failure = co_await failureOf(std::move(what), std::move(action)))
        m_store.showAlert(failureTitle, failure->message);
}

} // namespace Vorlet::Store
