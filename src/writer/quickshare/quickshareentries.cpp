/*
 * Forwards the shell's and the sidebar's calls to the one shared quick-share view model, so files,
 * sites and the view all meet in the same composer.
 */
#include "quickshareentries.h"

#include "vorletquickshareview.h"

#include <store/vorletstore.h>
#include <writer/vorletquickshareviewmodel.h>

namespace Vorlet::Writer::QuickShareEntries {

Result<> prepareFiles(const QList<QUrl> &files)
{
    return VorletQuickShareViewModel::shared().prepareFiles(files);
}

void offerSites(const QList<Model::MyVorletModel *> &sites, const QUuid &selected)
{
    VorletQuickShareViewModel &composer = VorletQuickShareViewModel::shared();
    // The list goes in first, since the selection names one of its sites.
    composer.setMyVorlets(sites);
    composer.setSelectedVorletID(selected);
}

QWidget *makeView(Store::VorletStore &store)
{
    return new VorletQuickShareView(VorletQuickShareViewModel::shared(), store, Store::VorletStore::isTindrelEdition());
}

} // namespace Vorlet::Writer::QuickShareEntries
