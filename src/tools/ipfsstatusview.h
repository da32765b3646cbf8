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

// The node at a glance: gateway, repository size, peers, version, traffic (or why the node does
// not run), the online dot and the switch that stops and starts the node. Every panel follows
// the one node state: the switch stands where the node is, except while the panel's own switch
// is at work, when it shows what the user asked for.
class IPFSStatusView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IPFSStatusView)
public:
    static constexpr int panelWidth = 280;

    IPFSStatusView(Ipfs::IPFSState &state, Ipfs::IPFSDaemon &daemon, QWidget *parent = nullptr);
    // A panel on `state` and the node it follows, for the sidebar's popover.
    static IPFSStatusView *make(Ipfs::IPFSState &state);

    [[nodiscard]] bool isDaemonOnline() const { return m_isDaemonOnline; }
    // The switch's work: launch or shut down, check the node, remember the choice. A launch
    // that fails leaves its reason in the node state.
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
    bool m_switching = false;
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
