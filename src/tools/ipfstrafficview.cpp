/*
 * Switches between two stacked pages: a bandwidth header with the chart below it, and a centred
 * text for a node that is offline. followOnline() picks the page and makes or deletes the chart as
 * the online state changes, while the totals in the header follow the samples through a connection
 * of their own. The rounded box around both pages is painted by the view itself.
 */
#include "ipfstrafficview.h"

#include "ipfstrafficchart.h"
#include "ipfstrafficchartview.h"
#include "tr.h"

#include <ipfs/ipfsstate.h>
#include <views/widgets/apppalette.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace Vorlet::Tools {

// The font is taken by value, so the widget's own font stays as it is.
static QFont scaled(QFont font, double factor, QFont::Weight weight = QFont::Normal)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

IPFSTrafficView::IPFSTrafficView(Ipfs::IPFSState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    m_stack = new QStackedLayout(this);
    // Leaves the outer pixel free, so that the pages do not cover the border drawn in
    // paintEvent().
    m_stack->setContentsMargins(1, 1, 1, 1);

    m_online = new QWidget(this);
    auto *column = new QVBoxLayout(m_online);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget(m_online);
    header->setObjectName(QStringLiteral("trafficHeader"));
    header->setFixedHeight(16);
    // Without this the header would not paint the tinted Window colour set on its palette below.
    header->setAutoFillBackground(true);
    QPalette tint = header->palette();
    QColor shade = Views::AppPalette::secondaryText();
    shade.setAlphaF(0.1);
    tint.setColor(QPalette::Window, shade);
    header->setPalette(tint);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(8, 0, 8, 0);
    auto *title = new QLabel(Tr::tr("Bandwidth"), header);
    title->setFont(scaled(font(), 0.9, QFont::Medium));
    m_totals = new QLabel(header);
    m_totals->setFont(scaled(font(), 0.8));
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(m_totals);
    column->addWidget(header);
    m_stack->addWidget(m_online);

    m_offline = new QLabel(Tr::tr("IPFS Node Offline"), this);
    m_offline->setObjectName(QStringLiteral("trafficOffline"));
    m_offline->setAlignment(Qt::AlignCenter);
    m_offline->setWordWrap(true);
    m_offline->setMargin(8);
    m_offline->setFont(scaled(font(), 0.85));
    QPalette secondary = m_offline->palette();
    secondary.setColor(QPalette::WindowText, Views::AppPalette::secondaryText());
    m_offline->setPalette(secondary);
    m_stack->addWidget(m_offline);

    connect(&m_state, &Ipfs::IPFSState::onlineChanged, this, &IPFSTrafficView::followOnline);
    connect(&m_state, &Ipfs::IPFSState::reasonIPFSNotRunningChanged, this, &IPFSTrafficView::followOnline);
    connect(&m_state, &Ipfs::IPFSState::bandwidthsChanged, this,
            [this] { m_totals->setText(IPFSTrafficChart::totals(m_state.bandwidths())); });
    // The signal tells of later changes only; samples already present are shown from here.
    m_totals->setText(IPFSTrafficChart::totals(m_state.bandwidths()));
    // Needs both pages in place: it chooses one of them and adds the chart if the node is already
    // online.
    followOnline();
}

QString IPFSTrafficView::totalsText() const
{
    return m_totals->text();
}

bool IPFSTrafficView::showsOffline() const
{
    return m_stack->currentWidget() == m_offline;
}

// Safe to run repeatedly: the tests of m_chart keep a chart that fits the state, so a change of
// the reason alone neither makes a second chart nor empties the present one.
void IPFSTrafficView::followOnline()
{
    if (m_state.online() && !m_chart) {
        // A fresh chart each time the node comes online: its bars start empty.
        m_chart = new IPFSTrafficChartView(m_state, m_online);
        // The column layout already holds the header, so the chart lands beneath it.
        m_online->layout()->addWidget(m_chart);
    } else if (!m_state.online() && m_chart) {
        // A deleted widget leaves its layout by itself. The pointer is cleared so that the next
        // time online makes a new chart.
        delete m_chart;
        m_chart = nullptr;
    }
    // Why the node does not run, where that is known.
    const QString reason = m_state.reasonIPFSNotRunning();
    // Set even while online, when the page is hidden, so its text is ready before the page is
    // chosen.
    m_offline->setText(reason.isEmpty() ? Tr::tr("IPFS Node Offline") : reason);
    m_stack->setCurrentWidget(m_state.online() ? m_online : static_cast<QWidget *>(m_offline));
}

void IPFSTrafficView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // A pen 1 wide is centred on its path, so the half-pixel inset keeps the whole border inside
    // the widget and on pixel boundaries. At 256 wide the path runs from 0.5 to 255.5.
    outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(outline, Views::AppPalette::textBackground());
    painter.setPen(QPen(Views::AppPalette::border(), 1));
    painter.drawPath(outline);
}

} // namespace Vorlet::Tools
