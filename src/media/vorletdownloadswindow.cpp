/*
 * Builds a window around one downloads view and carries its geometry from one opening to the next:
 * closing writes it to the settings, and the constructor reads it back or falls back to a centred
 * default.
 */
#include "vorletdownloadswindow.h"

#include "media/tr.h"
#include "vorletdownloadsview.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

namespace Vorlet::Media {

using namespace Qt::StringLiterals;

VorletDownloadsWindow::VorletDownloadsWindow(VorletDownloadsViewModel &model)
    : QWidget(nullptr, Qt::Window)
    , m_view(new VorletDownloadsView(model, this))
{
    setObjectName(u"VorletDownloadsWindow"_s);
    // Closing deletes the window and its child view, so a pointer from downloadsView() must not be
    // used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Tr::tr("Downloads"));
    setMinimumSize(320, 480);
    setMaximumWidth(640);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    const QByteArray frame = QByteArray::fromBase64(QSettings().value(QLatin1StringView(frameKey)).toString().toLatin1());
    if (frame.isEmpty() || !restoreGeometry(frame)) {
        resize(320, 480);
        const QScreen *screen = QGuiApplication::primaryScreen();
        const QSize screenSize = screen ? screen->geometry().size() : QSize();
        // Half of 320 and of 480 are taken off the middle: on a 1920 x 1080 screen the corner goes
        // to 800, 300.
        move(screenSize.width() / 2 - 160, screenSize.height() / 2 - 240);
    }
}

void VorletDownloadsWindow::closeEvent(QCloseEvent *event)
{
    QSettings().setValue(QLatin1StringView(frameKey), QString::fromLatin1(saveGeometry().toBase64()));
    event->accept();
}

} // namespace Vorlet::Media
