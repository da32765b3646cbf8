#include "windowframe.h"

#include <QByteArray>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QWidget>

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
