/*
 * Keeps a window's geometry in the settings as Base64 text and reads it back.
 */
#include "windowframe.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace Vorlet::Views::WindowFrame {

bool restore(QWidget *window, const QString &name)
{
    const QByteArray frame = QByteArray::fromBase64(QSettings().value(name).toString().toLatin1());
    if (frame.isEmpty() || !window->restoreGeometry(frame))
        return false;
    // A frame kept on a screen that has gone since is not used.
    for (const QScreen *screen : QGuiApplication::screens()) {
        // Any overlap with one screen is enough.
        if (screen->availableGeometry().intersects(window->frameGeometry()))
            return true;
    }
    // By now the window has already taken the stored geometry, so the caller has to place it anew.
    return false;
}

void save(const QWidget *window, const QString &name)
{
    QSettings().setValue(name, QString::fromLatin1(window->saveGeometry().toBase64()));
}

} // namespace Vorlet::Views::WindowFrame
