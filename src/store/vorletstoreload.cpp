// The library load of the central store: site folders are read on worker threads, one task
// per folder, and the sites land on the store's thread in listing order.

#include "vorletstore.h"

#include "followedvorlet.h"
#include "storelog.h"
#include "taskgroup.h"
#include "tr.h"
#include "workerresult.h"

#include <model/myvorletmodel.h>
#include <platform/loadproblems.h>
#include <platform/poolwork.h>

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QThread>
#include <QUuid>


namespace Vorlet::Store {

using namespace Qt::StringLiterals;

// The folders directly in `root`, hidden ones included, in listing order; an error when the
// folder cannot be listed.
static Result<QStringList> listSiteFolders(const QString &root)
{
    const QFileInfo info(root);
    if (root.isEmpty() || !info.isDir() || !info.isReadable() || !info.isExecutable())
        return fail(ErrorCode::Io, Tr::tr("The library folder \"%1\" cannot be read.").arg(root), root);
    const QFileInfoList entries = QDir(root).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList folders;
    for (const QFileInfo &entry : entries) {
        if (entry.isDir())
            folders.append(entry.filePath());
    }
    return folders;
}

// The root from `path` on a worker (making it may touch the disk), then its site folders.
static QCoro::Task<Result<QStringList>> siteFoldersOf(std::function<QString()> path)
{
    if (!path) // no library wired
        co_return QStringList();
    QFuture<Result<QStringList>> listing =
        PoolWork::run([path] { return listSiteFolders(path()); });
    WorkerResult wait(std::move(listing));
    Result<QStringList> folders = co_await wait;
    co_return folders;
}

// Loads every folder on a worker of its own; each site is handed to `context`'s thread before
// its worker ends. Folders that do not load are left out, without a message. When `context`
// goes meanwhile, the sites still coming are deleted as they arrive and the list is empty.
template<typename Site>
static QCoro::Task<QList<Site *>> loadSites(QStringList folders,
                                            std::function<Result<Site *>(const QString &)> loadOne,
                                            QObject *context)
{
    const QPointer<QObject> alive(context);
    QThread *target = context->thread();
    QList<QFuture<Site *>> jobs;
    jobs.reserve(folders.size());
    for (const QString &folder : folders) {
        jobs.append(PoolWork::run([loadOne, folder, target]() -> Site * {
            if (!loadOne)
                return nullptr;
            Result<Site *> site = loadOne(folder);
            if (!site) {
                // A site's folder that does not load is left out; the user hears of it. (Other
                // folders are no site.)
                if (!QUuid::fromString(QFileInfo(folder).fileName()).isNull())
                    LoadProblems::report(Tr::tr("the site folder \"%1\" (%2)").arg(QFileInfo(folder).fileName(),
                                                                                 site.error().message));
                return nullptr;
            }
            if (!*site)
                return nullptr;
            (*site)->moveToThread(target);
            return *site;
        }));
    }
    QList<Site *> sites;
    for (QFuture<Site *> &job : jobs) {
        WorkerResult wait(job);
        Site *site = co_await wait;
        if (site)
            sites.append(site);
    }
    if (!alive) {
        qDeleteAll(sites);
        sites.clear();
    }
    co_return sites;
}

// Archived sites first, then the others, by the two-ended exchange: a front index skips
// archived sites, a back index skips the others, and the two found are swapped. Gives where
// the others begin.
template<typename Site, typename IsArchived>
static qsizetype partitionArchived(QList<Site *> &sites, IsArchived isArchived)
{
    qsizetype front = 0;
    qsizetype back = sites.size();
    while (true) {
        while (front < back && isArchived(sites.at(front)))
            ++front;
        while (front < back && !isArchived(sites.at(back - 1)))
            --back;
        if (front >= back)
            return front;
        sites.swapItemsAt(front, back - 1);
        ++front;
        --back;
    }
}

template<typename Site>
static void deleteSitesLater(const QList<Site *> &sites)
{
    for (Site *site : sites)
        site->deleteLater();
}

QCoro::Task<Result<>> VorletStore::load()
{
    QPointer<VorletStore> self(this);
    qCInfo(lcVorletStore).noquote() << u"Loading from vorlet repo"_s;

    auto listMine = siteFoldersOf(m_services.myRootPath);
    const Result<QStringList> myFolders = co_await std::move(listMine);
    if (!self)
        co_return Result<>{};
    if (!myFolders) {
        Result<> failure = fail(myFolders.error());
        co_return failure;
    }
    qCInfo(lcVorletStore).noquote() << u"Found %1 my vorlets in repo"_s.arg(myFolders->size());
    auto loadMine = loadSites<Model::MyVorletModel>(*myFolders, m_services.loadMyVorlet, this);
    // A store closed meanwhile gets no sites: loadSites() has deleted them.
    QList<Model::MyVorletModel *> mySites = co_await std::move(loadMine);
    if (!self)
        co_return Result<>{};
    if (m_services.restoreCredentials) {
        TaskGroup restores;
        for (Model::MyVorletModel *site : std::as_const(mySites))
            restores.add(m_services.restoreCredentials(site));
        co_await restores.waitForAll();
        if (!self) {
            qDeleteAll(mySites);
            co_return Result<>{};
        }
    }
    qCInfo(lcVorletStore).noquote() << u"Loaded %1 my vorlets"_s.arg(mySites.size());

    const qsizetype firstOwn = partitionArchived(mySites, [](const Model::MyVorletModel *site) {
        return site->record().archived.value_or(false);
    });
    const QList<Model::MyVorletModel *> previousMine = myVorlets() + myArchivedVorlets();
    m_lists.setMyArchived(mySites.mid(0, firstOwn));
    setMyVorlets(mySites.mid(firstOwn));
    loadMyVorletsOrder();
    m_failures.restore();
    deleteSitesLater(previousMine);

    auto listFollowed = siteFoldersOf(m_services.followingRootPath);
    const Result<QStringList> followingFolders = co_await std::move(listFollowed);
    if (!self)
        co_return Result<>{};
    if (!followingFolders) {
        Result<> failure = fail(followingFolders.error());
        co_return failure;
    }
    qCInfo(lcVorletStore).noquote() << u"Found %1 following vorlets in repo"_s.arg(followingFolders->size());
    auto loadFollowed = loadSites<FollowedVorlet>(*followingFolders, m_services.loadFollowingVorlet, this);
    QList<FollowedVorlet *> followedSites = co_await std::move(loadFollowed);
    if (!self)
        co_return Result<>{};

    const qsizetype firstFollowed =
        partitionArchived(followedSites, [](const FollowedVorlet *site) { return site->isArchived(); });
    const QList<FollowedVorlet *> previousFollowed = followingVorlets() + followingArchivedVorlets();
    m_lists.setFollowingArchived(followedSites.mid(0, firstFollowed));
    setFollowingVorlets(followedSites.mid(firstFollowed));
    loadFollowingVorletsOrder();
    deleteSitesLater(previousFollowed);
    qCInfo(lcVorletStore).noquote() << u"Loaded %1 following vorlets"_s.arg(followingVorlets().size());
    m_alerts.showLoadProblems();
    co_return Result<>{};
}

} // namespace Vorlet::Store
