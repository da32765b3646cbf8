/*
 * Builds the node panel from label rows, a traffic chart and a bottom bar, and keeps it in step
 * with IPFSState. The state's change signals all lead to refresh(), which reads everything again,
 * so the order in which they arrive does not matter. The user's click takes the other path:
 * switchDaemon() starts or stops the node as a coroutine, holds the switch at the requested
 * position meanwhile, and hands it back to refresh() at the end. Showing the panel also starts a
 * repository size calculation.
 */
#include "ipfsstatusview.h"

#include "ipfsstatuswindowmanager.h"
#include "ipfstrafficview.h"
#include "toggleswitch.h"
#include "tr.h"

#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>
#include <platform/debugprint.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/desktopopener.h>
#include <views/widgets/symbolicons.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSettings>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::Tools {

static QProgressBar *busyIndicator(QWidget *parent, int width)
{
    auto *busy = new QProgressBar(parent);
    // An equal minimum and maximum of 0 puts a QProgressBar into its busy mode, with no percentage
    // to report.
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setFixedSize(width, 6);
    return busy;
}

// Puts the label on the left and the values at the right edge. The line becomes the parent of each
// value, so values may be made without one.
static QWidget *row(QWidget *parent, const QString &label, const QList<QWidget *> &values)
{
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(label, line));
    layout->addStretch(1);
    for (QWidget *value : values) {
        value->setParent(line);
        layout->addWidget(value);
    }
    return line;
}

// The panel has no parent here: whoever calls this must place it in a widget or delete it.
IPFSStatusView *IPFSStatusView::make(Ipfs::IPFSState &state)
{
    return new IPFSStatusView(state, state.daemon());
}

IPFSStatusView::IPFSStatusView(Ipfs::IPFSState &state, Ipfs::IPFSDaemon &daemon, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_daemon(daemon)
    , m_isDaemonOnline(state.online())
{
    setFixedWidth(panelWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *rows = new QWidget(this);
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(12, 12, 12, 0);
    rowsLayout->setSpacing(4);
    // The value widgets start without a parent; row() gives each one to its line, which then owns
    // it.
    m_gateway = new QLabel;
    m_gateway->setTextFormat(Qt::RichText);
    m_gateway->setFocusPolicy(Qt::NoFocus);
    m_gateway->setCursor(Qt::PointingHandCursor);
    connect(m_gateway, &QLabel::linkActivated, this, [](const QString &link) {
        Views::DesktopOpener::open(QUrl(link));
    });
    m_repoBusy = busyIndicator(nullptr, 40);
    m_repoSize = new QLabel;
    m_peers = new QLabel;
    m_version = new QLabel;
    rowsLayout->addWidget(row(rows, Tr::tr("Local Gateway"), {m_gateway}));
    rowsLayout->addWidget(row(rows, Tr::tr("Repo Size"), {m_repoBusy, m_repoSize}));
    rowsLayout->addWidget(row(rows, Tr::tr("Peers"), {m_peers}));
    rowsLayout->addWidget(row(rows, Tr::tr("IPFS Version"), {m_version}));
    rowsLayout->addStretch(1);
    // The rows take the spare height, so in a container taller than the panel needs, the chart and
    // the bar stay at the bottom.
    column->addWidget(rows, 1);

    auto *trafficBox = new QWidget(this);
    auto *trafficLayout = new QVBoxLayout(trafficBox);
    trafficLayout->setContentsMargins(12, 12, 12, 0);
    m_traffic = new IPFSTrafficView(state, trafficBox);
    m_traffic->setFixedHeight(120);
    trafficLayout->addWidget(m_traffic);
    column->addWidget(trafficBox);

    auto *dividerBox = new QWidget(this);
    auto *dividerLayout = new QVBoxLayout(dividerBox);
    dividerLayout->setContentsMargins(0, 12, 0, 0);
    auto *divider = new QFrame(dividerBox);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    dividerLayout->addWidget(divider);
    column->addWidget(dividerBox);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(44);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 0, 12, 0);
    barLayout->setSpacing(6);
    m_dot = new QLabel(bar);
    m_dot->setFixedSize(11, 11);
    m_onlineText = new QLabel(bar);
    m_operating = busyIndicator(bar, 32);
    m_windowButton = new QToolButton(bar);
    m_windowButton->setAutoRaise(true);
    m_windowButton->setIcon(Views::SymbolIcons::icon(u"rectangle.inset.filled.on.rectangle"_s,
                                                     Views::AppPalette::secondaryText()));
    m_windowButton->setIconSize({15, 15});
    m_windowButton->setToolTip(Tr::tr("Open status in separate window."));
    connect(m_windowButton, &QToolButton::clicked, this, [] { IPFSStatusWindowManager::shared().showStatusWindow(); });
    m_switch = new ToggleSwitch(bar);
    m_switch->setAccessibleName(Tr::tr("IPFS node"));
    m_switch->setChecked(m_isDaemonOnline);
    connect(m_switch, &ToggleSwitch::clicked, this, [this](bool on) { switchDaemon(on); });
    barLayout->addWidget(m_dot);
    barLayout->addWidget(m_onlineText);
    barLayout->addStretch(1);
    barLayout->addWidget(m_operating);
    barLayout->addWidget(m_windowButton);
    barLayout->addWidget(m_switch);
    column->addWidget(bar);

    // The signals can share one braced list because their member pointers have the same type; a
    // signal with other parameters needs a connect of its own.
    for (auto signal : {&Ipfs::IPFSState::onlineChanged, &Ipfs::IPFSState::isOperatingChanged,
                        &Ipfs::IPFSState::isShowingStatusWindowChanged, &Ipfs::IPFSState::isCalculatingRepoSizeChanged,
                        &Ipfs::IPFSState::repoSizeChanged, &Ipfs::IPFSState::serverInfoChanged,
                        &Ipfs::IPFSState::gatewayPortChanged, &Ipfs::IPFSState::reasonIPFSNotRunningChanged})
        connect(&m_state, signal, this, &IPFSStatusView::refresh);
    // The connections report later changes only, so the first values are read here, once every
    // widget that refresh() touches exists.
    refresh();
}

// Writes the whole panel from the current state, without waiting or changing the state. The
// gateway text is escaped because the label interprets it as rich text.
void IPFSStatusView::refresh()
{
    const bool online = m_state.online();
    const QString gateway = m_state.getGateway();
    // A link only while the node answers; otherwise the address in the secondary colour.
    m_gateway->setText(online ? u"<a href=\"%1\">%1</a>"_s.arg(gateway.toHtmlEscaped())
                              : u"<span style=\"color: %2\">%1</span>"_s.arg(gateway.toHtmlEscaped(),
                                                                             Views::AppPalette::secondaryText().name()));
    m_gateway->setEnabled(online);
    m_gateway->setTextInteractionFlags(online ? Qt::LinksAccessibleByMouse : Qt::NoTextInteraction);
    m_repoBusy->setVisible(m_state.isCalculatingRepoSize());
    m_repoSize->setVisible(!m_state.isCalculatingRepoSize());
    m_repoSize->setText(m_state.repoSize() ? Ipfs::IPFSState::formatByteCount(*m_state.repoSize()) : QString());
    // May be empty even while online; peers and version are then blank. Offline, the peer count is
    // 0, yet the version still shows if the state holds the information.
    const std::optional<Ipfs::ServerInfo> &info = m_state.serverInfo();
    // An offline node has no peers: the count says so rather than nothing.
    m_peers->setText(!online ? u"0"_s : info ? QString::number(info->ipfsPeerCount) : QString());
    m_version->setText(info ? info->ipfsVersion : QString());
    const QColor dot = online ? QColor(52, 199, 89) : QColor(255, 59, 48);
    // A radius of 5 on the 11 by 11 label turns the square into a dot.
    m_dot->setStyleSheet(u"background: %1; border-radius: 5px;"_s.arg(dot.name()));
    m_onlineText->setText(m_state.isOnlineWithoutPeers() ? Tr::tr("Online, no peers")
                          : online                       ? Tr::tr("Online")
                                                         : Tr::tr("Offline"));
    // While switchDaemon() is at work, state signals still arrive here. If the user has just asked
    // for a start and the node is not online yet, following the state now would flip the switch
    // back to off.
    if (!m_switching) {
        m_isDaemonOnline = online;
        m_switch->setChecked(online);
    }
    const bool operating = m_state.isOperating();
    m_operating->setVisible(operating);
    // The button gives way to the busy bar during a start or stop, and stays away in every panel
    // while the separate window is showing.
    m_windowButton->setVisible(!operating && !m_state.isShowingStatusWindow());
    m_switch->setVisible(!operating);
}

QCoro::Task<> IPFSStatusView::switchDaemon(bool on)
{
    // The panel can be destroyed while the coroutine is suspended, for instance when its popover
    // closes. These guarded pointers live in the coroutine frame, so they can still be checked
    // after that, whereas members cannot be touched before the check of self.
    const QPointer<IPFSStatusView> self(this);
    const QPointer<Ipfs::IPFSState> state(&m_state);
    m_isDaemonOnline = on;
    // Must be set before the first co_await, since signals sent during the start or stop already
    // run refresh().
    m_switching = true;
    m_switch->setChecked(on);
    if (on) {
        if (state)
            (void)co_await state->switchOn();
    } else {
        // m_daemon is reached through the panel before the suspension; afterwards the code goes
        // through the local state pointer.
        co_await m_daemon.shutdown();
        if (state)
            co_await state->updateOnlineStatus();
    }
    // Remembered whatever happened: the next start follows the user's choice.
    QSettings().setValue(QLatin1String(Ipfs::IPFSState::lastUserLaunchStateKey), on);
    if (!self)
        co_return;
    // Cleared before refresh() so that the switch returns to the real state: after a failed start
    // the node is offline and the switch goes back to off.
    m_switching = false;
    refresh();
    Q_EMIT switchDone();
}

// Runs at each showing, so a panel that was hidden and kept gets its size worked out again.
void IPFSStatusView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    calculateRepoSize();
}

// Nothing of the panel is used after the co_await, only the local result, so the panel may be gone
// by then. A failure goes to the debug output and is not shown in the panel.
QCoro::Task<> IPFSStatusView::calculateRepoSize()
{
    const Result<> calculated = co_await m_state.calculateRepoSize();
    if (!calculated)
        debugPrint(u"failed to calculate repo size: "_s + calculated.error().message);
}

} // namespace Vorlet::Tools
