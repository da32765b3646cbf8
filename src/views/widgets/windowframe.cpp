#include "windowframe.h"

#include <QByteArray>
#include <QEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace Vorlet::Views::WindowFrame {

bool restore(QWidget *window, const QString &name)
{
    const QByteArray frame = QByteArray::fromBase64(QSettings().value(name).toString().toLatin1());
    if (frame.isEmpty() || !window->restoreGeometry(frame))
        return false;
    // A frame kept on a screen that has gone since is not used.
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(window->frameGeometry()))
            return true;
    }
    return false;
}

void save(const QWidget *window, const QString &name)
{
    QSettings().setValue(name, QString::fromLatin1(window->saveGeometry().toBase64()));
}

// The frame the window manager draws around a window: known once a window was framed, and a
// title bar's worth before that on a platform with a window manager.
static QMargins &knownFrame()
{
    static QMargins frame = QGuiApplication::platformName() == u"offscreen"_s
                                    || QGuiApplication::platformName() == u"minimal"_s
                                ? QMargins()
                                : QMargins(2, 32, 2, 2);
    return frame;
}

QMargins expectedFrame()
{
    return knownFrame();
}

static QMargins frameOf(const QWidget *window)
{
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

void keepInside(QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen || window->isFullScreen() || window->isMaximized())
        return;
    const QRect available = screen->availableGeometry();
    QMargins frame = frameOf(window);
    if (!frame.isNull())
        knownFrame() = frame;
    else if (!window->windowFlags().testFlag(Qt::FramelessWindowHint))
        frame = knownFrame(); // not framed yet
    const QSize decoration(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize size =
        window->size().boundedTo(available.size() - decoration).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    const QSize outer = size + decoration;
    const QPoint at = window->pos(); // a window's position is its frame's
    const int x = std::clamp(at.x(), available.left(), std::max(available.left(), available.right() + 1 - outer.width()));
    const int y = std::clamp(at.y(), available.top(), std::max(available.top(), available.bottom() + 1 - outer.height()));
    if (QPoint(x, y) != at)
        window->move(x, y);
}

namespace {

class FullScreenRefusal final : public QObject
{
public:
    explicit FullScreenRefusal(QWidget *window)
        : QObject(window)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QWidget *>(watched);
        if (window && event->type() == QEvent::WindowStateChange && window->isFullScreen()) {
            // Changed back once the state change is through, not from inside it.
            QTimer::singleShot(0, window, [window = QPointer<QWidget>(window)] {
                if (window && window->isFullScreen())
                    window->setWindowState(window->windowState() & ~Qt::WindowFullScreen);
            });
        }
        return QObject::eventFilter(watched, event);
    }
};

// Whether the application places `widget` as a window of its own (menus, tooltips and popovers
// place themselves next to what opened them).
static bool isPlacedWindow(const QObject *object)
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    if (!widget || !widget->isWindow())
        return false;
    switch (widget->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
        return !widget->windowFlags().testFlag(Qt::X11BypassWindowManagerHint);
    default:
        return false;
    }
}

static void keepShownWindowsInside()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && isPlacedWindow(window))
            keepInside(window);
    }
}

// Keeps windows inside their screens. A window is looked at as it is shown, and again while the
// window manager frames and places it (its frame is known only then), and every window when a
// screen's available area changes.
class ScreenKeeper final : public QObject
{
public:
    explicit ScreenKeeper(QObject *parent)
        : QObject(parent)
    {
        for (QScreen *screen : QGuiApplication::screens())
            watch(screen);
        connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) { watch(screen); });
        connect(qApp, &QGuiApplication::screenRemoved, this, [this] { later(); });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            if (isPlacedWindow(watched)) {
                auto *window = static_cast<QWidget *>(watched);
                keepInside(window);
                // The window manager frames and places the window after it is mapped.
                for (const int wait : {0, 100, 400, 1200}) {
                    QTimer::singleShot(wait, window, [window] {
                        if (window->isVisible())
                            keepInside(window);
                    });
                }
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void watch(QScreen *screen)
    {
        connect(screen, &QScreen::availableGeometryChanged, this, [this] { later(); });
    }
    // Once the screens have settled, and the windows have followed them.
    void later()
    {
        QTimer::singleShot(0, this, &keepShownWindowsInside);
    }
};

} // namespace

void keepOutOfFullScreen(QWidget *window)
{
    window->installEventFilter(new FullScreenRefusal(window));
}

void keepEveryWindowInside()
{
    static QPointer<QObject> keeper;
    if (keeper || !qApp)
        return;
    keeper = new ScreenKeeper(qApp);
    qApp->installEventFilter(keeper);
}

} // namespace Vorlet::Views::WindowFrame
