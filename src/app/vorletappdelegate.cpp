/*
 * Keeps one guarded window pointer per slot, so a window deleted elsewhere reads as an empty slot
 * and is built again on the next request. Showing a window creates it through the caller's factory
 * only if its slot is empty. Slots marked to forget get an event filter on their window, which
 * clears the slot as the window closes.
 */
#include "vorletappdelegate.h"

#include <QEvent>

namespace Vorlet::App {

// Empties one slot of the holder when its window closes.
class CloseWatcher final : public QObject
{
public:
    CloseWatcher(QPointer<QWidget> &slot, QObject *parent)
        : QObject(parent)
        , m_slot(slot)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && watched == m_slot.data()) {
            m_slot->removeEventFilter(this);
            m_slot->deleteLater();
            m_slot.clear();
        }
        // The event is only observed: the window still handles its own close.
        return false;
    }

private:
    QPointer<QWidget> &m_slot;
};

VorletAppDelegate::VorletAppDelegate(QObject *parent)
    : QObject(parent)
{
}

VorletAppDelegate::~VorletAppDelegate()
{
    for (QPointer<QWidget> &window : m_windows)
        delete window.data();
}

VorletAppDelegate &VorletAppDelegate::shared()
{
    // Kept for the whole process and never destroyed: its windows must not be deleted while
    // the application object is being torn down.
    static auto *holder = new VorletAppDelegate;
    return *holder;
}

QWidget *VorletAppDelegate::window(Slot slot) const
{
    return m_windows[int(slot)].data();
}

void VorletAppDelegate::setWindow(Slot slot, QWidget *window)
{
    // A reference into the array, not a copy: the watcher keeps it and clears the slot itself.
    QPointer<QWidget> &held = m_windows[int(slot)];
    if (held == window)
        return;
    if (held) {
        held->close();
        held->deleteLater();
    }
    held = window;
    if (window && m_forgetOnClose[int(slot)])
        window->installEventFilter(new CloseWatcher(held, window));
}

QWidget *VorletAppDelegate::showWindow(Slot slot, const Factory &make)
{
    if (!m_windows[int(slot)] && make)
        setWindow(slot, make());
    QWidget *window = m_windows[int(slot)].data();
    if (window) {
        window->show();
        window->raise();
        window->activateWindow();
    }
    return window;
}

void VorletAppDelegate::forgetOnClose(Slot slot)
{
    // The flag covers windows stored later; one already open gets its watcher right away.
    m_forgetOnClose[int(slot)] = true;
    if (QWidget *window = m_windows[int(slot)].data())
        window->installEventFilter(new CloseWatcher(m_windows[int(slot)], window));
}

} // namespace Vorlet::App
