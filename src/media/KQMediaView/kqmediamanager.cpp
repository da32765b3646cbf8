/*
 * Keeps the list of open viewer windows and decides how large each one is and where it appears.
 * The open functions share one path: raise() brings forward a window with the same id, otherwise
 * openWindow() works out a size, then creates, places and shows a new one. Placing takes several
 * steps around show(), the last of them queued to a later turn of the event loop. Closing hides a
 * window at once and defers its deletion, and windowsChanged() follows each change of the list.
 */
#include "kqmediamanager.h"

#include "kqmediawindow.h"
#include "mediakinds.h"
#include "mediasizes.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <QtConcurrent>

namespace Vorlet::Media {

using namespace Qt::StringLiterals;

KQMediaManager &KQMediaManager::shared()
{
    // Never deleted, so no destructor runs after the application object is gone.
    static KQMediaManager *manager = new KQMediaManager; // lives until the process ends
    return *manager;
}

KQMediaWindow *KQMediaManager::window(const QUuid &id) const
{
    for (KQMediaWindow *window : m_windows) {
        if (window->mediaItemID() == id)
            return window;
    }
    return nullptr;
}

// True when a window was found, which tells the caller to open nothing. The files, title and size
// of that second request are then dropped; the open window keeps its own.
bool KQMediaManager::raise(const QUuid &id)
{
    KQMediaWindow *open = window(id);
    if (!open)
        return false;
    open->show();
    open->raise();
    open->activateWindow();
    return true;
}

// Just the photo list is set, even when it is empty: contentSize() and the view's layout go by
// which list is there, not by its contents.
void KQMediaManager::openPhotos(const QList<QUrl> &urls, const QString &title, const QUuid &id, const QSizeF &size)
{
    if (!raise(id))
        openWindow(KQMediaItem{id, title, urls, std::nullopt, std::nullopt, std::nullopt}, size);
}

void KQMediaManager::openVideos(const QList<QUrl> &urls, const QString &title, const QUuid &id, const QSizeF &size)
{
    if (!raise(id))
        openWindow(KQMediaItem{id, title, std::nullopt, urls, std::nullopt, std::nullopt}, size);
}

void KQMediaManager::openAudios(const QList<QUrl> &urls, const QString &title, const QUuid &id, const QSizeF &size)
{
    if (!raise(id))
        openWindow(KQMediaItem{id, title, std::nullopt, std::nullopt, urls, std::nullopt}, size);
}

void KQMediaManager::openMixed(const QList<QUrl> &urls, const QString &title, const QUuid &id, const QSizeF &size)
{
    if (!raise(id))
        openWindow(KQMediaItem{id, title, std::nullopt, std::nullopt, std::nullopt, urls}, size);
}

QSizeF KQMediaManager::contentSize(const KQMediaItem &item, const QSizeF &size, const QSizeF &screen)
{
    QSizeF wanted = size;
    if (!MediaSizes::isUsable(size)) {
        const std::optional<MediaSizes::Screen> shown = MediaSizes::Screen{screen, 1.0};
        // An empty mixed list falls through to the default size at the end, as the items made here
        // set no other list.
        if (item.mixedURLs && !item.mixedURLs->isEmpty()) {
            const QUrl &first = item.mixedURLs->first();
            wanted = MediaKinds::isImage(first) ? MediaSizes::imageDisplaySize(first.toLocalFile(), shown)
                     : MediaKinds::isAudio(first) ? MediaSizes::audioMediaSize()
                                                  : MediaSizes::defaultMediaSize();
        } else if (item.photoURLs) {
            wanted = item.photoURLs->isEmpty() ? MediaSizes::defaultMediaSize()
                                               : MediaSizes::imageDisplaySize(item.photoURLs->first().toLocalFile(), shown);
        } else if (item.audioURLs) {
            wanted = MediaSizes::audioMediaSize();
        } else {
            wanted = MediaSizes::defaultMediaSize();
        }
    }
    // A usable size from the caller is fitted as well, so a large video's pixel size is not taken
    // as it stands.
    return MediaSizes::fittedContentSize(wanted, screen);
}

void KQMediaManager::openWindow(KQMediaItem item, const QSizeF &size)
{
    // window() returns the first match, so a second window with the same id could never be found
    // through it.
    if (window(item.id))
        return;
    const std::optional<MediaSizes::Screen> screen = MediaSizes::primaryScreen();
    // Without a primary screen the default media size stands in for the area to fit into.
    const QSizeF content = contentSize(item, size, screen ? screen->size : MediaSizes::defaultMediaSize());
    auto *opened = new KQMediaWindow(item, content);
    m_windows.append(opened);
    // The origin marks a window as unplaced: if restoreFrame() leaves it there,
    // centerWindowIfUnplaced() moves it to the middle.
    opened->move(0, 0);
    opened->restoreFrame();
    // It belongs to the window it was opened from, and stays in front of it.
    QWidget *from = QApplication::activeWindow();
    if (from && !qobject_cast<KQMediaWindow *>(from)) {
        // Makes the native window exist; before that windowHandle() is null and no transient
        // parent could be set.
        opened->winId();
        if (opened->windowHandle() && from->windowHandle())
            opened->windowHandle()->setTransientParent(from->windowHandle());
    }
    opened->show();
    centerWindowIfUnplaced(opened);
    // The queued call runs after this function has returned, when the window may already be closed
    // and deleted.
    QPointer<KQMediaWindow> guard(opened);
    QMetaObject::invokeMethod(this, [this, guard] {
        if (guard)
            cascade(guard);
    }, Qt::QueuedConnection);
    Q_EMIT windowsChanged();
}

void KQMediaManager::centerWindowIfUnplaced(KQMediaWindow *window)
{
    const QRect frame = window->geometry();
    // One zero coordinate is enough to count as unplaced: a window at (0, 300) is centred too.
    if (frame.x() != 0 && frame.y() != 0)
        return;
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect visible = screen->availableGeometry();
    window->move((visible.width() - frame.width()) / 2, (visible.height() - frame.height()) / 2);
}

void KQMediaManager::cascade(KQMediaWindow *window)
{
    // Each move counts for the next comparison. With windows of the same size at (100, 100) and
    // (126, 126), in that order, a new one at (100, 100) goes to (126, 126) and then to (152,
    // 152).
    for (KQMediaWindow *other : std::as_const(m_windows)) {
        if (other != window && other->mediaItemID() != window->mediaItemID() && other->geometry() == window->geometry())
            window->move(window->pos() + QPoint(26, 26));
    }
}

void KQMediaManager::close(const QUuid &id)
{
    QList<KQMediaWindow *> kept;
    bool removed = false;
    for (KQMediaWindow *open : std::as_const(m_windows)) {
        if (open->mediaItemID() != id) {
            kept.append(open);
            continue;
        }
        removed = true;
        open->hide();
        // Deferred, so that a window may ask for its own closing from inside one of its handlers.
        open->deleteLater();
    }
    if (!removed)
        return;
    m_windows = kept;
    Q_EMIT windowsChanged();
}

void KQMediaManager::closeAll()
{
    // The list is emptied before anything is hidden, so code set off by the hiding sees no open
    // windows.
    const QList<KQMediaWindow *> open = m_windows;
    m_windows.clear();
    for (KQMediaWindow *window : open) {
        window->hide();
        window->deleteLater();
    }
    if (!open.isEmpty())
        Q_EMIT windowsChanged();
}

bool KQMediaManager::isAnimatedImage(const QString &path)
{
    return MediaKinds::isAnimatedImage(path);
}

bool KQMediaManager::isVideo(const QUrl &url)
{
    return MediaKinds::isVideo(url);
}

} // namespace Vorlet::Media
