#pragma once

#include "ipfstrafficchart.h"

#include <QWidget>

namespace Vorlet::Ipfs {
class IPFSState;
}

namespace Vorlet::Tools {

// The mirrored bars of the latest traffic samples: incoming rates rise from the middle line,
// outgoing rates hang from it, the newest at the right edge, with the latest rates as labels.
class IPFSTrafficChartView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IPFSTrafficChartView)
public:
    explicit IPFSTrafficChartView(Ipfs::IPFSState &state, QWidget *parent = nullptr);

    [[nodiscard]] const QList<IPFSTrafficChartItem> &items() const { return m_items; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void scheduleRebuild();

    Ipfs::IPFSState &m_state;
    QList<IPFSTrafficChartItem> m_items;
    bool m_rebuildQueued = false;
};

} // namespace Vorlet::Tools
