/*
 * Joins the writer to the store: it installs a site loader that knows drafts, gives the
 * quick-share composer its sites and sidebar selection, and selects an article after a send. The
 * callbacks that use the store hold it by QPointer, so they return empty results or do nothing
 * once it is gone. Selecting takes two timer steps, the site's view first and the article second.
 */
#include "storelink.h"

#include "draftloaders.h"

#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <render/media/mediaarticle.h>
#include <store/storeservices.h>
#include <store/vorletstore.h>

#include <QPointer>
#include <QTimer>

namespace Vorlet::Writer::StoreLink {

void addDraftLoaders(Store::StoreServices &services)
{
    services.loadMyVorlet = [](const QString &folder) {
        // On the store's workers: the credentials come afterwards, on the GUI thread.
        return Publish::loadMyVorlet(folder, draftLoader(), articleDraftLoader(), false);
    };
}

QuickShareSources quickShareSources(Store::VorletStore &store)
{
    QPointer<Store::VorletStore> held(&store);
    QuickShareSources sources;
    sources.myVorlets = [held] { return held ? held->myVorlets() : QList<Model::MyVorletModel *>(); };
    sources.selection = [held] {
        QuickShareSources::Selection selection;
        // Kind stays None here, which makes prepareFiles() fall back on the remembered site when
        // there are several.
        if (!held || !held->selectedView())
            return selection;
        if (held->selectedView()->kind() == Store::VorletDetailViewType::Kind::myVorlet) {
            selection.kind = QuickShareSources::Selection::Kind::MyVorlet;
            selection.site = held->selectedView()->myVorletSite();
        } else {
            selection.kind = QuickShareSources::Selection::Kind::Other;
        }
        return selection;
    };
    return sources;
}

static void selectArticle(QPointer<Store::VorletStore> store, QPointer<Model::MyArticleModel> article)
{
    if (!store || !article)
        return;
    const Model::ArticleModel *selected = store->selectedArticle();
    if (selected && selected->equals(*article))
        return;
    store->setSelectedArticle(article);
}

void selectSentArticle(Store::VorletStore &store, Model::MyVorletModel &site, Model::MyArticleModel &article)
{
    QPointer<Store::VorletStore> held(&store);
    QPointer<Model::MyVorletModel> heldSite(&site);
    QPointer<Model::MyArticleModel> heldArticle(&article);
    // Both steps run from the event loop, after the caller has returned, so each checks its
    // pointers again.
    QTimer::singleShot(0, &store, [held, heldSite, heldArticle] {
        if (!held || !heldSite)
            return;
        held->setSelectedView(Store::VorletDetailViewType::myVorlet(heldSite));
        held->refreshSelectedArticles();
        // A delay of 0 still puts the article's selection in a later timer event, after the
        // refresh above has returned.
        const int delay = heldSite->record().templateName == Render::tindrelTemplateName ? 200 : 0;
        QTimer::singleShot(delay, held, [held, heldArticle] { selectArticle(held, heldArticle); });
    });
}

} // namespace Vorlet::Writer::StoreLink
