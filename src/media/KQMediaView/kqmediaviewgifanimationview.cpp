/*
 * Lets QMovie decode and time the frames, and repaints the widget with the current one at each
 * frame change.
 */
#include "kqmediaviewgifanimationview.h"

#include <QMovie>
#include <QPainter>

namespace Vorlet::Media {

KQMediaViewGIFAnimationView::KQMediaViewGIFAnimationView(const QUrl &imageURL, QWidget *parent)
    : QWidget(parent)
    , m_imageURL(imageURL)
    , m_movie(new QMovie(imageURL.toLocalFile(), {}, this))
{
    // Keeps decoded frames in memory, so later loops need no decoding, at the cost of holding them
    // all.
    m_movie->setCacheMode(QMovie::CacheAll);
    connect(m_movie, &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
    m_movie->start();
}

void KQMediaViewGIFAnimationView::paintEvent(QPaintEvent *)
{
    const QPixmap frame = m_movie->currentPixmap();
    if (frame.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Small frames are enlarged too: 200 by 100 in a 400 by 400 widget becomes 400 by 200, drawn
    // 100 down.
    const QSize fitted = frame.size().scaled(size(), Qt::KeepAspectRatio);
    painter.drawPixmap(QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted), frame);
}

} // namespace Vorlet::Media
