/*
 * Paints the traffic bars from a cached list of items, and the rate labels straight from the node
 * state. New samples and each showing queue a rebuild of the list through a zero timer, which then
 * asks for a repaint. Painting itself changes neither the list nor the state.
 */
#include "ipfstrafficchartview.h"

#include "tr.h"

#include <ipfs/ipfsstate.h>
#include <views/widgets/apppalette.h>

#include <QPainter>
#include <QTimer>

namespace Vorlet::Tools {

using namespace IPFSTrafficChart;

// Height of the strip below the bars that holds the time captions.
static constexpr int axisHeight = 14;

IPFSTrafficChartView::IPFSTrafficChartView(Ipfs::IPFSState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(&m_state, &Ipfs::IPFSState::bandwidthsChanged, this, [this] {
        scheduleRebuild();
        update(); // the labels read the samples directly
    });
}

void IPFSTrafficChartView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The constructor loads nothing, so samples that were there before the view was made reach the
    // bars through this call.
    scheduleRebuild();
}

void IPFSTrafficChartView::scheduleRebuild()
{
    // One rebuild per turn of the event loop, however many samples came meanwhile.
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    // With this view as context, the timer call is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        m_items = loadItems(m_state.bandwidths());
        update();
    });
}

void IPFSTrafficChartView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    painter.setFont(caption);
    // Tests the cached items, not the state, so this text can stand for a moment after the first
    // sample arrives, until the queued rebuild has run.
    if (m_items.isEmpty()) {
        painter.setPen(Views::AppPalette::secondaryText());
        painter.drawText(rect(), Qt::AlignCenter, Tr::tr("No data available"));
        return;
    }
    const double width = this->width();
    // At least 2, so that each half has room for the minimum bar height of 1. A view 100 high
    // leaves 86 for the chart and 43 for each half.
    const double chartHeight = std::max(2, height() - axisHeight);
    const double half = chartHeight / 2;
    const double bar = barWidth(width, static_cast<int>(m_items.size()));
    const quint64 scale = maxRate(m_items);
    const bool dark = Views::AppPalette::isDark();
    const int count = static_cast<int>(m_items.size());
    for (int i = 0; i < count; ++i) {
        // Gathered at the trailing edge: the newest bar ends at the right border.
        const double right = width - (count - 1 - i) * (bar + barSpacing);
        // With three bars of 4.175 at width 280, the right edges are 270.65, 275.325 and 280.
        const double left = right - bar;
        const double in = barHeight(m_items[i].rateIn, scale, half);
        const double out = barHeight(m_items[i].rateOut, scale, half);
        // Incoming bars end at the middle line and outgoing ones start there. Both use the same
        // scale, so equal rates have equal lengths in the two halves.
        painter.fillRect(QRectF(left, half - in, bar, in), barColor(Direction::In, dark));
        painter.fillRect(QRectF(left, half, bar, out), barColor(Direction::Out, dark));
    }
    QColor label = palette().color(QPalette::WindowText);
    label.setAlphaF(0.7);
    painter.setPen(label);
    // Read at paint time, so the labels can be one event loop turn ahead of the bars.
    const QMap<qint64, Ipfs::IPFSBandwidth> &samples = m_state.bandwidths();
    painter.drawText(QRectF(0, 4, width - 8, half - 4), Qt::AlignRight | Qt::AlignTop, rateLabel(Direction::In, samples));
    painter.drawText(QRectF(0, half, width - 8, half - 4), Qt::AlignRight | Qt::AlignBottom,
                     rateLabel(Direction::Out, samples));
    painter.setPen(Views::AppPalette::secondaryText());
    const QRectF axis(4, chartHeight, width - 8, axisHeight);
    painter.drawText(axis, Qt::AlignLeft | Qt::AlignVCenter, Tr::tr("5m ago"));
    painter.drawText(axis, Qt::AlignRight | Qt::AlignVCenter, Tr::tr("Now"));
}

} // namespace Vorlet::Tools
