/*
 * Thin factories that keep the concrete window classes out of the callers' sight; the online flag
 * is not used.
 */
#include "toolentries.h"

#include "ipfsopenwindow.h"
#include "ipfsstatusview.h"

#include <store/storenode.h>

namespace Vorlet::Tools::ToolEntries {

QWidget *makeStatusView(Ipfs::IPFSState &state, bool)
{
    return IPFSStatusView::make(state);
}

QWidget *makeOpenResourceWindow(Store::VorletStore &store)
{
    return new IPFSOpenWindow(Store::StoreNode::of(store));
}

} // namespace Vorlet::Tools::ToolEntries
