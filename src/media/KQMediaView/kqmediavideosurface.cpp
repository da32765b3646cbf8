/*
 * Keeps the newest frame from its sink and paints it centred on black; update() merges frames that
 * arrive faster than they can be painted.
 */
#include "kqmediavideosurface.h"

#include <QPainter>
#include <QVideoSink>

namespace Vorlet::Media {

KQMediaVideoSurface::KQMediaVideoSurface(QWidget *parent)
    : QWidget(parent)
    , m_sink(new QVideoSink(this))
{
    setObjectName(QStringLiteral("KQMediaVideoSurface"));
    // paintEvent() fills the whole rectangle itself, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        m_frame = frame;
        update();
    });
}

void KQMediaVideoSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!m_frame.isValid())
        return;
    const QImage image = m_frame.toImage();
    if (image.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 1920 x 1080 frame in an 800 x 800 widget becomes 800 x 450 at (0, 175).
    const QSize fitted = image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawImage(target, image);
}

} // namespace Vorlet::Media
