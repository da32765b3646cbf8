/*
 * Hosts one item's media view in a top-level window and ties it to the notification centre. Size
 * announcements for the item run through sizeChanged() and then, from the event loop, applySize(),
 * which animates the geometry. Closing is reported to the shared manager by id in a queued call.
 * Moves, resizes and closing write the geometry to the settings under the item's UUID, where
 * restoreFrame() looks for it.
 */
#include "kqmediawindow.h"

#include "kqmediamanager.h"
#include "kqmediaview.h"
#include "medianotifications.h"
#include "mediasizes.h"

#include <model/notificationcenter.h>

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QSettings>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>

namespace Vorlet::Media {

using namespace Qt::StringLiterals;

KQMediaWindow::KQMediaWindow(const KQMediaItem &item, const QSizeF &contentSize)
    : QWidget(nullptr, Qt::Window)
    , m_item(item)
    , m_view(new KQMediaView(item, this))
    , m_aspectRatio(contentSize)
    , m_resize(new QPropertyAnimation(this, "geometry", this))
{
    setObjectName(u"KQMediaWindow"_s);
    // Closing hides the window and leaves the object alive; the manager is told separately in
    // closeEvent().
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(item.title.isEmpty() ? item.uuidString() : item.title);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    resize(contentSize.toSize());
    setMinimumSize(MediaSizes::minimumWindowSize(contentSize).toSize());
    m_resize->setDuration(resizeMilliseconds);

    // A decorated window of the desktop: its title bar closes and moves it; Ctrl+W and Escape
    // close it too, as the round close control does.
    auto *closeShortcut = new QShortcut(QKeySequence::Close, this);
    connect(closeShortcut, &QShortcut::activated, this, &QWidget::close);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);

    const QString sizeName = MediaNotifications::sizeChanged(item.id);
    const QString closedName = MediaNotifications::closed(item.id);
    const QUuid id = item.id;
    connect(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted, this,
            [this, sizeName, closedName, id](const QString &name, const QVariant &object) {
                // The exact type test keeps out values that merely convert to a size, such as a
                // QSize.
                if (name == sizeName && object.canConvert<QSizeF>() && object.typeId() == QMetaType::QSizeF)
                    sizeChanged(object.toSizeF());
                else if (name == closedName)
                    QMetaObject::invokeMethod(&KQMediaManager::shared(), [id] { KQMediaManager::shared().close(id); },
                                              Qt::QueuedConnection);
            });
}

KQMediaWindow::~KQMediaWindow() = default;

// Keeps the window's centre: a 320 x 240 window at (100, 100) asked for 640 x 480 gets the origin
// (100 - 160, 100 - 120) = (-60, -20). Sides under 320 and 240 are raised first. The change is
// queued, so the animation does not start inside the notification's handler.
void KQMediaWindow::sizeChanged(const QSizeF &size)
{
    const QSizeF wanted(std::max(320.0, size.width()), std::max(240.0, size.height()));
    const QRect current = geometry();
    const QPoint origin(current.x() + int((current.width() - wanted.width()) / 2),
                        current.y() + int((current.height() - wanted.height()) / 2));
    const QRect frame(origin, wanted.toSize());
    QMetaObject::invokeMethod(this, [this, frame, wanted] { applySize(frame, wanted); }, Qt::QueuedConnection);
}

// The minimum goes first, since the old one could stop a shrinking window short of its target. The
// start value is read after that and after stop(), so a second size arriving during an animation
// continues from where the window is.
void KQMediaWindow::applySize(const QRect &frame, const QSizeF &size)
{
    m_aspectRatio = size;
    setMinimumSize(MediaSizes::minimumWindowSize(size).toSize());
    m_resize->stop();
    m_resize->setStartValue(geometry());
    m_resize->setEndValue(frame);
    m_resize->start();
}

QString KQMediaWindow::frameKey() const
{
    return u"MediaViewerFrames/"_s + m_item.uuidString();
}

bool KQMediaWindow::restoreFrame()
{
    const QByteArray frame = QByteArray::fromBase64(QSettings().value(frameKey()).toString().toLatin1());
    // Read before restoreGeometry(), which replaces the size.
    const QSize content = size();
    if (frame.isEmpty() || !restoreGeometry(frame))
        return false;
    // The saved frame was the size of whichever page was shown last; the window opens on its
    // first page again, so it keeps its own size and only takes the place it was left at.
    const QPoint centre = geometry().center();
    resize(content);
    // A centre of (500, 400) and content of 640 x 480 put the window at (180, 160).
    move(centre - QPoint(content.width() / 2, content.height() / 2));
    return true;
}

void KQMediaWindow::saveFrame() const
{
    // A hidden window writes nothing, so resizing and moving it before it is shown cannot
    // overwrite the kept frame.
    if (isVisible())
        QSettings().setValue(frameKey(), QString::fromLatin1(saveGeometry().toBase64()));
}

void KQMediaWindow::closeEvent(QCloseEvent *event)
{
    saveFrame();
    event->accept();
    // The id is copied, as the queued call may run after this window is gone.
    const QUuid id = m_item.id;
    // Asked to close by the window system (Ctrl+W): the manager forgets the window.
    if (KQMediaManager::shared().window(id) == this)
        QMetaObject::invokeMethod(&KQMediaManager::shared(), [id] { KQMediaManager::shared().close(id); },
                                  Qt::QueuedConnection);
}

void KQMediaWindow::mousePressEvent(QMouseEvent *event)
{
    // windowHandle() is null until the native window exists.
    if (event->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

void KQMediaWindow::enterEvent(QEnterEvent *)
{
    Model::NotificationCenter::instance().post(MediaNotifications::mouseEntered(m_item.id));
}

void KQMediaWindow::leaveEvent(QEvent *)
{
    Model::NotificationCenter::instance().post(MediaNotifications::mouseExited(m_item.id));
}

void KQMediaWindow::moveEvent(QMoveEvent *)
{
    saveFrame();
}

void KQMediaWindow::resizeEvent(QResizeEvent *)
{
    saveFrame();
}

} // namespace Vorlet::Media
