/*
 * Keeps the sink's latest frame as an image and paints it centred on black. Each frame goes from
 * the sink's signal into m_frame, and update() schedules the repaint that reads it. Before the
 * first frame and after clear() the view is plain black.
 */
#include "vorletquicksharevideoview.h"

#include <QPainter>
#include <QPainterPath>
#include <QVideoFrame>

namespace Vorlet::Writer {

VorletQuickShareVideoView::VorletQuickShareVideoView(QWidget *parent)
    : QWidget(parent)
{
    connect(&m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        // A frame that cannot be converted is dropped and the previous picture stays, which avoids
        // a black flash.
        const QImage image = frame.toImage();
        if (image.isNull())
            return;
        m_frame = image;
        update();
    });
}

void VorletQuickShareVideoView::clear()
{
    m_frame = QImage();
    update();
}

void VorletQuickShareVideoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), Qt::black);
    if (m_frame.isNull())
        return;
    const QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawImage(target, m_frame);
}

} // namespace Vorlet::Writer
