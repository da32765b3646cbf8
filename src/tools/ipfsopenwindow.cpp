/*
 * Puts the form in a window of its own that remembers its place: the constructor restores the
 * saved frame or centres the window, and each hide saves it. The form's request to close takes the
 * same path, since closing hides the window.
 */
#include "ipfsopenwindow.h"

#include "ipfsopenview.h"
#include "tr.h"

#include <ipfs/ipfsstate.h>
#include <views/widgets/windowframe.h>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace Vorlet::Tools {

IPFSOpenWindow::IPFSOpenWindow(Ipfs::IPFSState &state, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
{
    setWindowTitle(Tr::tr("Open IPFS Resource"));
    setObjectName(QStringLiteral("IPFSOpenWindow"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The form keeps the function below, so the guarded pointer lets it return an empty base if
    // the node is gone.
    const QPointer<Ipfs::IPFSState> node(&state);
    m_form = new IPFSOpenView([node] { return node ? node->getGateway() : QString(); }, &state, this);
    layout->addWidget(m_form);
    connect(m_form, &IPFSOpenView::closeRequested, this, &QWidget::close);
    setMinimumSize(300, 64);
    resize(600, sizeHint().height());
    if (!Views::WindowFrame::restore(this, QString::fromLatin1(frameName))) {
        // Centring uses the size set above: a window 600 wide has its centre at 299, so a screen
        // centre at 959 puts its left edge at 660.
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
}

void IPFSOpenWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Once the window is up and its field has the focus.
    QTimer::singleShot(0, m_form, &IPFSOpenView::selectField);
}

void IPFSOpenWindow::hideEvent(QHideEvent *event)
{
    Views::WindowFrame::save(this, QString::fromLatin1(frameName));
    QWidget::hideEvent(event);
}

} // namespace Vorlet::Tools
