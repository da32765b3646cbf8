#pragma once

class QWidget;

namespace Vorlet::Ipfs {
class IPFSDaemon;
class IPFSState;
}

namespace Vorlet::Tools {

// The status panel in a popover below `anchor` (the sidebar's node indicator). Nothing opens
// while the node is starting or stopping. The popover lives while state.isShowingStatus is
// true: showing it sets the flag, closing it (a click outside, Escape) clears it, and clearing
// the flag closes it. Gives the popover, or nothing.
QWidget *showIPFSStatusPopover(QWidget *anchor, Ipfs::IPFSState &state, Ipfs::IPFSDaemon &daemon);
// The same with the application's node.
QWidget *showIPFSStatusPopover(QWidget *anchor);

} // namespace Vorlet::Tools
