#pragma once

#include <QPoint>
#include <QWidget>

namespace Vorlet::Ipfs {
class IPFSDaemon;
class IPFSState;
}

namespace Vorlet::Tools {

class IPFSStatusView;

// The status panel in a small window of its own, 280 x 280. Closing hides it: the manager
// keeps it, with its switch, for the next showing.
class IPFSStatusWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IPFSStatusWindow)
public:
    static constexpr int windowWidth = 280;
    static constexpr int windowHeight = 280;
    // Where the window's place is kept between showings and runs.
    static constexpr auto frameName = "IPFSStatusWindow";

    // Placed at `origin`, or centred on the screen's size when it is exactly (0, 0).
    IPFSStatusWindow(Ipfs::IPFSState &state, Ipfs::IPFSDaemon &daemon, QPoint origin, QWidget *parent = nullptr);

    [[nodiscard]] IPFSStatusView *panel() const { return m_panel; }
    // The origin a new window takes on a screen of that size.
    [[nodiscard]] static QPoint initialOrigin(QPoint stored, QSize screen);

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Ipfs::IPFSState &m_state;
    IPFSStatusView *m_panel = nullptr;
};

} // namespace Vorlet::Tools
