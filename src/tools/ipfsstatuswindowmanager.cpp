/*
 * Creates the status window on demand, brings it to the front and then updates the two showing
 * flags in the node state.
 */
#include "ipfsstatuswindowmanager.h"

#include "ipfsstatuswindow.h"

#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>

#include <QSettings>
#include <QTimer>

namespace Vorlet::Tools {

IPFSStatusWindowManager::IPFSStatusWindowManager(Ipfs::IPFSState &state, Ipfs::IPFSDaemon &daemon)
    : m_state(state)
    , m_daemon(daemon)
{}

// The guarded pointer is null if the window was never made or is already destroyed, and deleting
// null does nothing.
IPFSStatusWindowManager::~IPFSStatusWindowManager()
{
    delete m_window.data();
}

IPFSStatusWindowManager &IPFSStatusWindowManager::shared()
{
    // Allocated and not deleted, so no destructor of a widget runs during static teardown, after
    // the application object is gone.
    static auto *manager = new IPFSStatusWindowManager(Ipfs::IPFSState::shared(), Ipfs::IPFSDaemon::shared());
    return *manager;
}

IPFSStatusWindow *IPFSStatusWindowManager::window() const
{
    return m_window;
}

QPoint IPFSStatusWindowManager::lastWindowOrigin()
{
    const QVariant stored = QSettings().value(QLatin1String(lastOriginKey));
    // The exact type is required: a QPointF could be converted, but counts as nothing stored.
    return stored.canConvert<QPoint>() && stored.typeId() == QMetaType::QPoint ? stored.toPoint() : QPoint(0, 0);
}

IPFSStatusWindow *IPFSStatusWindowManager::showStatusWindow()
{
    if (!m_window)
        m_window = new IPFSStatusWindow(m_state, m_daemon, lastWindowOrigin());
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // Clearing the first flag closes the popover, whose button may be what called this, so it
    // waits for the next event loop turn.
    QTimer::singleShot(0, &m_state, [state = &m_state] {
        state->setShowingStatus(false);
        state->setShowingStatusWindow(true);
    });
    return m_window;
}

} // namespace Vorlet::Tools
