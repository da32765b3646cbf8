#pragma once

#include <QPoint>
#include <QPointer>

namespace Vorlet::Ipfs {
class IPFSDaemon;
class IPFSState;
}

namespace Vorlet::Tools {

class IPFSStatusWindow;

// Holds the one status window for the life of the process: made on its first showing, then
// shown again with its panel and switch as they were.
class IPFSStatusWindowManager final
{
    Q_DISABLE_COPY_MOVE(IPFSStatusWindowManager)
public:
    static constexpr char lastOriginKey[] = "VorletIPFSStatusWindowLastOriginKey";

    IPFSStatusWindowManager(Ipfs::IPFSState &state, Ipfs::IPFSDaemon &daemon);
    ~IPFSStatusWindowManager();
    static IPFSStatusWindowManager &shared();

    // Shows (and first makes) the window; closes the sidebar's popover and hides the window
    // button of every panel.
    IPFSStatusWindow *showStatusWindow();
    [[nodiscard]] IPFSStatusWindow *window() const;
    // The point stored under lastOriginKey, else (0, 0).
    [[nodiscard]] static QPoint lastWindowOrigin();

private:
    Ipfs::IPFSState &m_state;
    Ipfs::IPFSDaemon &m_daemon;
    QPointer<IPFSStatusWindow> m_window;
};

} // namespace Vorlet::Tools
