#pragma once

#include <platform/result.h>
#include <views/sidebarservices.h>

#include <QList>
#include <QString>

namespace Vorlet::Store {
class VorletStore;
}

// A site's drafts as the sidebar's site menu lists and opens them, and the post grid's edit,
// through the application's writer windows.
namespace Vorlet::Writer::SidebarDrafts {

// The site's drafts (by title, or by date without one), then the edits of its posts kept as drafts.
QList<Views::SiteDraft> of(const Model::MyVorletModel &site);
// Opens the draft of that id in a writer window; an edit the writer cannot take raises the
// store's alert.
void open(Store::VorletStore &store, Model::MyVorletModel &site, const QString &draftId);
// The post in a writer window.
[[nodiscard]] Result<> editArticle(Model::MyArticleModel *article);

} // namespace Vorlet::Writer::SidebarDrafts
