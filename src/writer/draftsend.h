#pragma once

#include <platform/result.h>
#include <sitebuild/sitebuildhooks.h>

#include <QCoroTask>
#include <QPointer>

#include <functional>

namespace Vorlet::Model {
class MyArticleModel;
class MyVorletModel;
} // namespace Vorlet::Model

namespace Vorlet::Store {
class VorletStore;
} // namespace Vorlet::Store

namespace Vorlet::Writer {

class DraftModel;

// What sending a draft calls of its neighbours. The application's composition root fills it; a
// test fills its own, with a step that fails or follow-up work it watches.
struct DraftSendHooks
{
    // The article build's neighbours (templates, the node's identifiers, the status recount).
    Render::SiteBuildHooks build;
    // Writes the article record.
    std::function<Result<>(const Model::MyArticleModel &article)> saveArticle;
    // Refreshes the site's copy of its template's assets; unset, from the template `build` looks up.
    std::function<Result<>(Model::MyVorletModel &site)> copyTemplateAssets;
    // Writes the site record.
    std::function<Result<>(const Model::MyVorletModel &site)> saveSite;
    // After a send: render the whole site and publish it, in the background.
    std::function<void(Model::MyVorletModel &site, Model::MyArticleModel &article)> publish;
    // After a send: show the site and the article in the main window.
    std::function<void(Model::MyVorletModel &site, Model::MyArticleModel &article)> select;
};

// Turns the draft into its article: a new article of its site, or the edited one. The article's
// public folder is made beside the live one from the draft's attachments and takes its place
// only when it is whole; then the article record is written, the article built, the template's
// assets copied and the site saved. Any failure up to there puts back the old public folder,
// record and site and leaves the draft as it was, so the send can be tried again; the draft is
// removed last. Then the site is rendered and published and the article selected, without
// waiting. One send of a draft runs at a time: a second one fails at once.
[[nodiscard]] QCoro::Task<Result<Model::MyArticleModel *>> saveToArticle(DraftModel *draft, DraftSendHooks hooks);

// The follow-up of a send as the application runs it: the site rendered with `build`, then
// published the store's one way (it waits for a node that is not online, and a failure stays
// on the site's row in the sidebar), then the article's addresses warmed up.
QCoro::Task<> renderAndPublish(QPointer<Store::VorletStore> store, QPointer<Model::MyVorletModel> site,
                               QPointer<Model::MyArticleModel> article, Render::SiteBuildHooks build);

// The summary of rendered HTML: its text, cut after 280 user-perceived characters with "...".
[[nodiscard]] std::optional<QString> articleSummary(const QString &html);

} // namespace Vorlet::Writer
