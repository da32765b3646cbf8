#include "siterebuild.h"

#include "articlebuild.h"
#include "buildpools.h"
#include "buildproblems.h"
#include "pagejobs.h"
#include "pagespare.h"
#include "pagestage.h"
#include "rebuildprogress.h"
#include "recordwrites.h"
#include "sitebusyguard.h"
#include "sitefiles.h"
#include "sitefeed.h"
#include "siterender.h"

#include <model/ipfsgateway.h>
#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <platform/atomicfile.h>
#include <platform/poolwork.h>
#include <publish/unfinishedwork.h>
#include <render/debugline.h>
#include <render/pagedata.h>
#include <render/template.h>
#include <render/textfilters.h>

#include <QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QSet>
#include <QThreadPool>

namespace Vorlet::Render::SiteRebuild {

using namespace Qt::StringLiterals;

int chunkSize()
{
    return qBound(1, QThread::idealThreadCount(), 8);
}

QString windowSubtitle(const QString &ipns)
{
    if (ipns.size() <= 7)
        return u"ipns://"_s + ipns;
    return u"ipns://"_s + ipns.left(3) + u"..."_s + ipns.right(4);
}

std::pair<QString, QString> noticeText(const QString &siteName, const Summary &summary)
{
    if (summary.failed == 0)
        return {Model::IPFSGateways::editionName() + u" Rebuilt"_s, siteName};
    QString subtitle = siteName + u": "_s + QString::number(summary.failed) + u" of "_s
                       + QString::number(summary.articles) + u" articles failed to build"_s;
    if (!summary.reason.isEmpty())
        subtitle += u" — "_s + summary.reason;
    return {Model::IPFSGateways::editionName() + u" Rebuild Incomplete"_s, subtitle};
}

static Result<> saveOps(const QString &path, const QMap<QString, QDateTime> &ops)
{
    QJsonObject object;
    for (auto it = ops.cbegin(); it != ops.cend(); ++it)
        object.insert(it.key(), Model::JSONCoder::encodeDate(it.value()));
    return writeFileAtomically(path, Model::JSONCoder::encode(object));
}

static QThreadPool &rebuildPool()
{
    static QThreadPool *pool = [] {
        auto *threads = new QThreadPool;
        threads->setMaxThreadCount(chunkSize());
        BuildPools::track(*threads);
        return threads;
    }();
    return *pool;
}

QCoro::Task<Result<Summary>> rebuild(Model::MyVorletModel &site, SiteBuildHooks hooks, Progress progress,
                                     Publishing publishing)
{
    const bool shown = progress == Progress::Shown;
    QElapsedTimer clock;
    clock.start();
    QPointer<Model::MyVorletModel> guarded(&site);
    const QUuid siteId = site.id();
    // Until the site is complete, quitting asks first; a quit all the same waits for the pool.
    const Publish::UnfinishedWork::Token work = Publish::UnfinishedWork::start(u"rebuilding "_s + site.name());
    const BuildProblems::Underway underway(siteId);
    // Busy from here until the site render has written its last file.
    std::optional<SiteBusyGuard> busy;
    busy.emplace(site, hooks.updateStatus);
    // The site's turn: another rebuild or render of the site waits until this one has ended, so
    // the records and pages of one never overwrite those of the other halfway.
    QCoro::Task<Ipfs::ActorQueue::Turn> entering = SiteRender::enterSite(site.id());
    Ipfs::ActorQueue::Turn turn = co_await std::move(entering);
    if (!guarded)
        co_return fail(ErrorCode::Cancelled, u"The site was removed while it waited to be rebuilt."_s);

    QList<QPointer<Model::MyArticleModel>> articles;
    for (Model::MyArticleModel *article : site.articles().value_or(QList<Model::MyArticleModel *>()))
        articles.append(article);
    if (shown)
        RebuildProgress::shared().start(int(articles.size()));
    if (hooks.updateStatus)
        hooks.updateStatus();

    const std::shared_ptr<const Template> siteTemplate =
        hooks.templateNamed ? hooks.templateNamed(site.record().templateName) : nullptr;
    // Nothing was written: the site's row says why, and the site is not published with the
    // pages of an earlier build as if they were this one's.
    const auto noteNothingWritten = [&](const Error &error) {
        QSet<QUuid> ids;
        for (const QPointer<Model::MyArticleModel> &article : std::as_const(articles))
            if (article)
                ids.insert(article->id());
        BuildProblems::shared().noteRender(siteId, error.message, ids);
    };
    if (Result<> usable = SiteFiles::usableTemplate(siteTemplate.get()); !usable) {
        if (shown)
            RebuildProgress::shared().setRebuilding(false);
        noteNothingWritten(usable.error());
        co_return fail(usable.error());
    }

    Summary summary;
    // Records are written beside the builds; the article phase ends when the last one is.
    const auto recordWrites = std::make_shared<RecordWrites>();
    // Every public file of the rebuild (the posts' and the site's) waits here until all of them
    // are made; a rebuild in which anything failed changes nothing in the public folder.
    const auto stage = std::make_shared<PageStage>();
    const ArticleBuild::Options options{true, siteTemplate, PageData::articleSite(site), recordWrites, stage};
    // At most chunkSize() articles build at once: the pool has that many threads. A few more
    // builds wait in its queue, so a thread that is done goes on with the next at once instead
    // of waiting for this thread to hand it one.
    const qsizetype size = 2 * chunkSize();
    struct Running
    {
        QString name;
        QUuid id;
        QString title;
        std::shared_ptr<ArticleBuild> build;
        QFuture<Result<>> future;
    };
    // The feeds show every article's HTML with its pictures' addresses made absolute. Each is
    // worked out on the processors the builds leave free as soon as its article is built, so the
    // site render finds them made instead of parsing every article's HTML at its end.
    const QString imagePrefix = SiteFeed::rootPrefix(site.publicDomainHost(), Model::IPFSGateways::selectedPublicGateway(),
                                                     site.record().ipns);
    QList<QFuture<void>> imageSources;
    QList<Running> running;
    QHash<QString, std::pair<QUuid, QString>> builtNames; // name -> id and title
    QSet<QString> failedNames;
    const auto noteFailure = [&](const QUuid &id, const QString &title, const Error &error) {
        const QString reason = ArticleBuild::failureReason(title, error);
        if (summary.reason.isEmpty())
            summary.reason = reason;
        BuildProblems::shared().noteArticle(siteId, id, reason);
    };
    qsizetype next = 0;
    const auto startNext = [&] {
        while (next < articles.size() && running.size() < size) {
            Model::MyArticleModel *article = articles.at(next++);
            if (!article)
                continue;
            const std::shared_ptr<ArticleBuild> build = ArticleBuild::prepare(*article, hooks, options);
            // The same name as the build gives its record write.
            const QString name = article->idString() + u' ' + article->title();
            builtNames.insert(name, {article->id(), article->title()});
            running.append({name, article->id(), article->title(), build,
                            PoolWork::runIn(rebuildPool(), [build] { return build->run(); })});
        }
    };
    startNext();
    while (!running.isEmpty()) {
        Running next = running.takeFirst();
        const Result<> built = co_await next.future;
        ++summary.articles;
        if (!built) {
            ++summary.failed;
            failedNames.insert(next.name);
            debugLine(u"Failed to build article "_s + next.name + u": "_s + built.error().message + u' '
                      + built.error().detail);
            noteFailure(next.id, next.title, built.error());
        } else {
            BuildProblems::shared().noteArticle(siteId, next.id, QString());
            if (const std::optional<QString> &html = next.build->contentRendered(); html && !html->isEmpty())
                imageSources.append(PoolWork::run([html = *html, imagePrefix, id = next.id] {
                    (void)TextFilters::absoluteImageURL(html, imagePrefix, id);
                }));
        }
        next.build.reset();
        startNext();
    }
    // Every change the builds handed over is in the models now; the site renders from them while
    // the changed records go to the disk.
    QCoro::Task<> staging = recordWrites->staged();
    co_await std::move(staging);
    if (!guarded)
        co_return fail(ErrorCode::Cancelled, u"The site was removed while it was rebuilt."_s);

    if (shown)
        RebuildProgress::shared().setRebuilding(false);
    debugLine(u"Rebuild vorlet: "_s + guarded->name() + u" took "_s
              + QString::asprintf("%.3f", double(clock.elapsed()) / 1000.0) + u" seconds"_s);

    const QString opsPath = QDir(guarded->basePath()).filePath(u"ops.json"_s);
    QFuture<Result<>> opsSaved = PoolWork::run([opsPath, ops = guarded->ops()] { return saveOps(opsPath, ops); });

    for (QFuture<void> &worked : imageSources)
        co_await worked;
    imageSources.clear();
    if (!guarded)
        co_return fail(ErrorCode::Cancelled, u"The site was removed while it was rebuilt."_s);
    // No temporaries in a co_await expression: g++ 12 destroys them twice.
    QCoro::Task<Result<>> rendering = SiteRender::savePublicInTurn(*guarded, hooks, stage);
    QCoro::Task<QList<RecordWrites::Failure>> writing = recordWrites->finish();
    const QList<RecordWrites::Failure> unsaved = co_await std::move(writing);
    for (const RecordWrites::Failure &failure : unsaved) {
        // A build that failed is counted already.
        if (!failedNames.contains(failure.name)) {
            ++summary.failed;
            const std::pair<QUuid, QString> article = builtNames.value(failure.name);
            noteFailure(article.first, article.second, failure.error);
        }
        debugLine(u"Failed to save the record of article "_s + failure.name + u": "_s + failure.error.message + u' '
                  + failure.error.detail);
    }
    const Result<> rendered = co_await std::move(rendering);
    PageSpare::releaseAll();
    const Result<> saved = co_await opsSaved;
    if (!saved)
        debugLine(u"failed to save ops to file: "_s + saved.error().message + u' ' + saved.error().detail);
    if (!rendered)
        co_return fail(rendered.error());
    if (!guarded)
        co_return fail(ErrorCode::Cancelled, u"The site was removed while it was rebuilt."_s);
    if (summary.failed > 0) {
        debugLine(u"Rebuild vorlet: "_s + guarded->name() + u": "_s + QString::number(summary.failed) + u" of "_s
                  + QString::number(summary.articles) + u" articles failed"_s);
        stage->discard();
    } else {
        // The template's assets go with the pages that use them, and then every file at once.
        Result<> committed = SiteFiles::copyTemplateAssets(*guarded, siteTemplate.get());
        if (committed) {
            QFuture<Result<>> renaming =
                PoolWork::runIn(PageJobs::waitingPool(), [stage] { return stage->commit(); });
            committed = co_await renaming;
        } else {
            stage->discard();
        }
        if (!committed) {
            if (guarded)
                noteNothingWritten(committed.error());
            co_return fail(committed.error());
        }
    }

    // The site is complete: it may be published now, rendered again, and the local API serve its
    // new files.
    busy.reset();
    turn.release();
    hooks.relaunchApiIfEnabled();
    if (!guarded)
        co_return summary;
    Model::NotificationCenter &center = Model::NotificationCenter::instance();
    center.post(Model::NotificationName::loadArticle);
    // A site with a post that did not build is not published: its folder is not what the library holds.
    if (publishing == Publishing::Asked && summary.failed == 0)
        center.post(Model::NotificationName::publishMyVorlet, QVariant::fromValue<QObject *>(guarded.data()));
    center.post(Model::NotificationName::zevoUpdateWindowTitles,
                QVariantMap{{u"title"_s, guarded->name()}, {u"subtitle"_s, windowSubtitle(guarded->record().ipns)}});
    if (hooks.notifyRebuilt) {
        const auto [title, subtitle] = noticeText(guarded->name(), summary);
        QCoro::Task<> notice = hooks.notifyRebuilt(title, subtitle, guarded->idString());
        co_await std::move(notice);
    }
    co_return summary;
}

} // namespace Vorlet::Render::SiteRebuild
