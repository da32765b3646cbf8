#include "windowframe.h"

#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <algorithm>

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

void keepInside(QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen || window->isFullScreen() || window->isMaximized())
        return;
    const QRect available = screen->availableGeometry();
    // The window manager's frame, as far as it is known before the window is shown.
    const QSize decoration = (window->frameGeometry().size() - window->size()).expandedTo(QSize(0, 0));
    const QSize size =
        window->size().boundedTo(available.size() - decoration).expandedTo(window->minimumSize());
    if (size != window->size())
        window->resize(size);
    const QSize outer = size + decoration;
    const QPoint at = window->frameGeometry().topLeft();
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

} // namespace

void keepOutOfFullScreen(QWidget *window)
{
    window->installEventFilter(new FullScreenRefusal(window));
}

} // namespace Vorlet::Views::WindowFrame
