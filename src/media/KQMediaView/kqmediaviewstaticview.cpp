/*
 * Paints a still image centred in the widget, using a null m_image as the whole waiting state: the
 * loading text shows and paintEvent() draws nothing.
 */
#include "kqmediaviewstaticview.h"

#include "kqmediaviewplaceholderview.h"

#include <QPainter>
#include <QVBoxLayout>

namespace Vorlet::Media {

KQMediaViewStaticView::KQMediaViewStaticView(QWidget *parent)
    : QWidget(parent)
    , m_waiting(new KQMediaViewPlaceholderView(QStringLiteral("Loading..."), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_waiting);
}

void KQMediaViewStaticView::setImage(const QImage &image)
{
    m_image = image;
    // Passing a null image brings the loading text back.
    m_waiting->setVisible(m_image.isNull());
    update();
}

bool KQMediaViewStaticView::isWaiting() const
{
    return m_image.isNull();
}

void KQMediaViewStaticView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 1600 x 900 image in an 800 x 800 widget becomes 800 x 450, drawn from (0, 175).
    const QSize fitted = m_image.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter.drawImage(target, m_image);
}

} // namespace Vorlet::Media
