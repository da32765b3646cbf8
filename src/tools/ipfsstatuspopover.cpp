/*
 * Wraps a fresh IPFSStatusView in a popup frame, places it by the anchor and ties its life to the
 * showing-status flag of the node state. The two connections close the circle: clearing the flag
 * closes the popup, WA_DeleteOnClose then destroys it, and its destruction clears the flag,
 * whichever side began.
 */
#include "ipfsstatuspopover.h"

#include "ipfsstatusview.h"

#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>

#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace Vorlet::Tools {

QWidget *showIPFSStatusPopover(QWidget *anchor, Ipfs::IPFSState &state, Ipfs::IPFSDaemon &daemon)
{
    if (state.isOperating())
        return nullptr;
    auto *popover = new QFrame(anchor, Qt::Popup);
    popover->setObjectName(QStringLiteral("IPFSStatusPopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(new IPFSStatusView(state, daemon, popover));
    popover->adjustSize();

    // Below the anchor, kept on its screen.
    QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height() + 4)) : QPoint();
    if (const QScreen *screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        // The inner max keeps the upper bound from dropping below the lower one, which std::clamp
        // requires, when the popover is wider than the screen. On a screen from 0 to 1919, a
        // popover 282 wide gets an x between 0 and 1637.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - popover->width())));
        if (at.y() + popover->height() > room.bottom() && anchor)
            at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - popover->height() - 4);
    }
    popover->move(at);
    QObject::connect(popover, &QObject::destroyed, &state, [state = &state] { state->setShowingStatus(false); });
    QObject::connect(&state, &Ipfs::IPFSState::isShowingStatusChanged, popover, [popover, state = &state] {
        if (!state->isShowingStatus())
            popover->close();
    });
    state.setShowingStatus(true);
    popover->show();
    return popover;
}

QWidget *showIPFSStatusPopover(QWidget *anchor)
{
    return showIPFSStatusPopover(anchor, Ipfs::IPFSState::shared(), Ipfs::IPFSDaemon::shared());
}

} // namespace Vorlet::Tools
