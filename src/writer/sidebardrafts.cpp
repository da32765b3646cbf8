/*
 * Lists a site's drafts for the sidebar and turns a chosen entry back into a writer window. An
 * entry carries only the draft's id as text and a label, so opening searches the same two places
 * the listing read: the site's own drafts, then the drafts attached to its articles.
 */
#include "sidebardrafts.h"

#include "draftmodel.h"
#include "tr.h"
#include "writerstore.h"

#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <store/vorletstore.h>

#include <QLocale>

namespace Vorlet::Writer::SidebarDrafts {

QList<Views::SiteDraft> of(const Model::MyVorletModel &site)
{
    QList<Views::SiteDraft> list;
    for (QObject *object : site.drafts().value_or(QList<QObject *>())) {
        const auto *draft = qobject_cast<const DraftModel *>(object);
        if (!draft)
            continue;
        const QString title = draft->title().trimmed();
        // A title of nothing but white space trims to empty, so the entry shows the draft's date
        // in local time instead.
        list.append({draft->idString(),
                     title.isEmpty() ? QLocale().toString(draft->date().toLocalTime(), QLocale::ShortFormat) : title});
    }
    // Edits of posts kept as drafts (a quit or a kill in the middle of one) come back here too.
    for (const Model::MyArticleModel *article : site.articles().value_or(QList<Model::MyArticleModel *>())) {
        if (const auto *draft = qobject_cast<const DraftModel *>(article->draft()))
            list.append({draft->idString(), Tr::tr("Edit of “%1”").arg(article->title())});
    }
    return list;
}

void open(Store::VorletStore &store, Model::MyVorletModel &site, const QString &draftId)
{
    for (QObject *object : site.drafts().value_or(QList<QObject *>())) {
        if (auto *draft = qobject_cast<DraftModel *>(object); draft && draft->idString() == draftId)
            WriterStore::shared().openWriter(draft);
    }
    for (Model::MyArticleModel *article : site.articles().value_or(QList<Model::MyArticleModel *>())) {
        const auto *draft = qobject_cast<const DraftModel *>(article->draft());
        // The order of the tests matters: editArticle() runs only for the matching draft, and the
        // alert appears only when that call fails.
        if (draft && draft->idString() == draftId && !WriterStore::shared().editArticle(*article))
            store.showAlert(Tr::tr("Failed to launch writer"), {});
    }
}

Result<> editArticle(Model::MyArticleModel *article)
{
    return WriterStore::shared().editArticle(*article);
}

} // namespace Vorlet::Writer::SidebarDrafts
