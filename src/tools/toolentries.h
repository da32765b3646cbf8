#pragma once

class QWidget;

namespace Vorlet::Ipfs {
class IPFSState;
}

namespace Vorlet::Store {
class VorletStore;
}

// The tools windows as the sidebar and the main window open them.
namespace Vorlet::Tools::ToolEntries {

// The node's status popover over `state`.
QWidget *makeStatusView(Ipfs::IPFSState &state, bool isDaemonOnline);
// "Open IPFS Resource" over the node the store follows at the moment it opens.
QWidget *makeOpenResourceWindow(Store::VorletStore &store);

} // namespace Vorlet::Tools::ToolEntries
