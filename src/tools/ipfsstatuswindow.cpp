/*
 * Gives an IPFSStatusView a fixed-size window that outlives its closing. Its position is restored
 * from the saved frame if there is one, otherwise taken from the given origin, and is saved again
 * at each hide. Closing also clears the window flag in the node state, which lets the panels show
 * their window button again.
 */
#include "ipfsstatuswindow.h"

#include "ipfsstatusview.h"
#include "tr.h"

#include <ipfs/ipfsstate.h>
#include <views/widgets/windowframe.h>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace Vorlet::Tools {

IPFSStatusWindow::IPFSStatusWindow(Ipfs::IPFSState &state, Ipfs::IPFSDaemon &daemon, QPoint origin, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_state(state)
{
    setWindowTitle(Tr::tr("IPFS Status"));
    setObjectName(QStringLiteral("IPFSStatusWindow"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_panel = new IPFSStatusView(state, daemon, this);
    layout->addWidget(m_panel);
    setFixedSize(windowWidth, windowHeight);
    // The frame kept from an earlier showing wins over the computed origin.
    if (!Views::WindowFrame::restore(this, QString::fromLatin1(frameName))) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        move(initialOrigin(origin, screen ? screen->geometry().size() : QSize()));
    }
}

// Saving here rather than in closeEvent() also covers a window hidden by other means.
void IPFSStatusWindow::hideEvent(QHideEvent *event)
{
    Views::WindowFrame::save(this, QString::fromLatin1(frameName));
    QWidget::hideEvent(event);
}

// A stored (0, 0) counts as no position. On a 1920 by 1080 screen the window then goes to (820,
// 400).
QPoint IPFSStatusWindow::initialOrigin(QPoint stored, QSize screen)
{
    if (stored != QPoint(0, 0))
        return stored;
    if (!screen.isValid())
        return {0, 0}; // no screen to centre on
    return {(screen.width() - windowWidth) / 2, (screen.height() - windowHeight) / 2};
}

// Without WA_DeleteOnClose an accepted close merely hides the widget, so the object and its panel
// remain.
void IPFSStatusWindow::closeEvent(QCloseEvent *event)
{
    // Hidden, not destroyed; the window button comes back once the close has been handled.
    QTimer::singleShot(0, &m_state, [state = &m_state] { state->setShowingStatusWindow(false); });
    event->accept();
}

} // namespace Vorlet::Tools
