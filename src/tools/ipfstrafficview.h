#pragma once

#include <QWidget>

class QLabel;
class QStackedLayout;

namespace Vorlet::Ipfs {
class IPFSState;
}

namespace Vorlet::Tools {

class IPFSTrafficChartView;

// The traffic box of the status panel: "Bandwidth" with the totals over the chart while the
// node is online, "IPFS Node Offline" otherwise. The chart exists only while online.
class IPFSTrafficView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IPFSTrafficView)
public:
    explicit IPFSTrafficView(Ipfs::IPFSState &state, QWidget *parent = nullptr);

    [[nodiscard]] IPFSTrafficChartView *chart() const { return m_chart; }
    [[nodiscard]] QString totalsText() const;
    [[nodiscard]] bool showsOffline() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void followOnline();

    Ipfs::IPFSState &m_state;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_online = nullptr;
    QLabel *m_offline = nullptr;
    QLabel *m_totals = nullptr;
    IPFSTrafficChartView *m_chart = nullptr;
};

} // namespace Vorlet::Tools
