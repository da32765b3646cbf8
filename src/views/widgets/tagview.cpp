/*
 * Sizes and paints a chip that ends in a remove symbol, for which the size hint leaves room after
 * the tag.
 */
#include "tagview.h"

#include "apppalette.h"

#include <QPainter>

namespace Vorlet::Views {

static constexpr int symbolSide = 11;
static constexpr int trailing = 4;

QSize TagView::sizeHint() const
{
    return QSize(leading + tagWidth() + symbolSide + trailing,
                 qMax(QFontMetrics(font()).height(), symbolSide) + 2 * vertical);
}

void TagView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBackground(painter);
    const int x = paintTag(painter);
    // "xmark.circle.fill": a disc in the text colour with the cross cut out of it.
    const QRectF disc(x, (height() - symbolSide) / 2.0, symbolSide, symbolSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(textColor());
    painter.drawEllipse(disc);
    // The cross is painted over the disc, so it looks cut out only while the chip's background has
    // this same colour.
    painter.setPen(QPen(AppPalette::border(), 1.4, Qt::SolidLine, Qt::RoundCap));
    // 11 * 0.32 is 3.52, so each stroke spans 3.52 to 7.48 and its round ends stay within the
    // disc.
    const qreal inset = symbolSide * 0.32;
    painter.drawLine(disc.topLeft() + QPointF(inset, inset), disc.bottomRight() - QPointF(inset, inset));
    painter.drawLine(disc.topRight() + QPointF(-inset, inset), disc.bottomLeft() + QPointF(inset, -inset));
}

} // namespace Vorlet::Views
