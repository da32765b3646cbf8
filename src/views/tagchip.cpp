/*
 * Supplies the font, text colour and rounded background that both tag chips measure and paint
 * with, so their text widths and colours come from one place.
 */
#include "tagchip.h"

#include "apppalette.h"

#include <QPainter>
#include <QPainterPath>

namespace Vorlet::Views::TagChip {

QFont font()
{
    QFont footnote;
    footnote.setPixelSize(10);
    return footnote;
}

QColor textColor()
{
    return AppPalette::secondaryText();
}

void paintBackground(QPainter &painter, const QRect &rect)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect), radius, radius);
    painter.fillPath(shape, AppPalette::border());
}

} // namespace Vorlet::Views::TagChip
