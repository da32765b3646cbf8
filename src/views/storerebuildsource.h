#pragma once

#include "rebuildprogressview.h"

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Views {

// The progress view's source over the central store: its rebuild counter and the own site
// selected in the sidebar.
RebuildProgressSource storeRebuildSource(Store::VorletStore &store);

} // namespace Vorlet::Views
