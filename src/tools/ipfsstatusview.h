#pragma once

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;

namespace Vorlet::Ipfs {
class IPFSDaemon;
class IPFSState;
}

namespace Vorlet::Tools {

class IPFSTrafficView;
class ToggleSwitch;

// The node at a glance: gateway, repository size, peers, version, traffic, the online dot and
// the switch that stops and starts the node. The switch starts where the node was when the
// panel was made and then moves only when the user flips it.
class IPFSStatusView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IPFSStatusView)
public:
    static constexpr int panelWidth = 280;

    IPFSStatusView(Ipfs::IPFSState &state, Ipfs::IPFSDaemon &daemon, QWidget *parent = nullptr);
    // The switch at `isDaemonOnline` rather than where the node is now.
    IPFSStatusView(Ipfs::IPFSState &state, Ipfs::IPFSDaemon &daemon, bool isDaemonOnline, QWidget *parent = nullptr);
    // A panel on `state` and the node it follows, for the sidebar's popover.
    static IPFSStatusView *make(Ipfs::IPFSState &state, bool isDaemonOnline);

    [[nodiscard]] bool isDaemonOnline() const { return m_isDaemonOnline; }
    // The switch's work: launch or shut down, check the node, remember the choice.
    QCoro::Task<> switchDaemon(bool on);

Q_SIGNALS:
    void switchDone();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    QCoro::Task<> calculateRepoSize();

    Ipfs::IPFSState &m_state;
    Ipfs::IPFSDaemon &m_daemon;
    bool m_isDaemonOnline = false;
    QLabel *m_gateway = nullptr;
    QProgressBar *m_repoBusy = nullptr;
    QLabel *m_repoSize = nullptr;
    QLabel *m_peers = nullptr;
    QLabel *m_version = nullptr;
    IPFSTrafficView *m_traffic = nullptr;
    QLabel *m_dot = nullptr;
    QLabel *m_onlineText = nullptr;
    QProgressBar *m_operating = nullptr;
    QToolButton *m_windowButton = nullptr;
    ToggleSwitch *m_switch = nullptr;
};

} // namespace Vorlet::Tools
