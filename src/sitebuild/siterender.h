#pragma once

#include "sitebuildhooks.h"

#include <ipfs/actorqueue.h>
#include <platform/result.h>
#include <templating/valuemap.h>

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

namespace Vorlet::Model {
class MyVorletModel;
struct PublicArticleModel;
} // namespace Vorlet::Model

namespace Vorlet::Render {

class PageStage;
struct SiteSnapshot;

// The site-level files of a site's public folder: index pages, tag pages, the tags and archive
// pages, the feeds, "vorlet.json" and "robots.txt". The article folders are the article
// build's; the render only checks their attachments.
namespace SiteRender {

// The crawler-rules file at the site's root.
inline constexpr auto crawlerRulesName = u"robots.txt";

// Renders the site. One render of a site runs at a time (later ones wait their turn, then read
// the site as it is then); the site counts as busy until every page, feed and document is
// written, and the render as unfinished work from the ask on. The files reach their places
// together, once every one of them is made: a render that fails changes nothing in the public
// folder. A complete render leaves no page of an earlier one the site no longer has, nor
// temporaries of an ended process. Fails with MissingTemplateError without a template, and with
// the first error of any page; the outcome is the site's build problem (none once it went
// through).
[[nodiscard]] QCoro::Task<Result<>> savePublic(Model::MyVorletModel &site, SiteBuildHooks hooks);

// The site's turn, which every render and rebuild of the site takes: they run one after the
// other, in the order they asked. Held until the returned value goes.
[[nodiscard]] QCoro::Task<Ipfs::ActorQueue::Turn> enterSite(QUuid site);
// savePublic() for a caller that holds the site's turn already (a rebuild ends with it). With a
// `stage`, the render's files wait there for the caller to commit them.
[[nodiscard]] QCoro::Task<Result<>> savePublicInTurn(Model::MyVorletModel &site, SiteBuildHooks hooks,
                                                     std::shared_ptr<PageStage> stage = {});

// The site's build problem for a render that failed.
[[nodiscard]] QString renderFailureReason(const Error &error);

// The render itself, from a snapshot, on the calling thread; the page jobs run in parallel and
// are all finished when it returns. Its files reach their places together once every one of
// them is made, or none does; into `stage`, when given, they go only when the caller commits it
// (the sweep of stale pages runs then).
[[nodiscard]] Result<> render(const SiteSnapshot &site, PageStage *stage = nullptr);

// The archive: labels in the order they first occur, and each label's records in list order.
struct Archive
{
    QStringList sections;
    QMap<QString, QList<Model::PublicArticleModel>> articles;
};
[[nodiscard]] Archive archiveOf(const QList<Model::PublicArticleModel> &articles);
[[nodiscard]] QString archiveLabel(const QDateTime &created);

} // namespace SiteRender

} // namespace Vorlet::Render
