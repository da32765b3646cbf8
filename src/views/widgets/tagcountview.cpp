/*
 * Sizes and paints a chip that ends in a number on a disc. sizeHint() and paintEvent() work out
 * the number's width by the same rule, so a change to one has to be made in the other.
 */
#include "tagcountview.h"

#include "apppalette.h"

#include <QPainter>

namespace Vorlet::Views {

static constexpr int circle = 12;
static constexpr int trailing = 8;

static QString countText(qint64 count)
{
    return QString::number(count); // no grouping: 1234, -3
}

QSize TagCountView::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int number = qMax(circle, metrics.horizontalAdvance(countText(m_count)));
    return QSize(leading + tagWidth() + number + trailing, qMax(metrics.height(), circle) + 2 * vertical);
}

void TagCountView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBackground(painter);
    const int x = paintTag(painter);
    const QString number = countText(m_count);
    const QRect numberRect(x, 0, qMax(circle, QFontMetrics(font()).horizontalAdvance(number)), height());
    // The circle is a shade deeper than the chip so it shows on the chip's own colour.
    const QColor chip = AppPalette::border();
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppPalette::isDark() ? chip.lighter(135) : chip.darker(115));
    // The half moves from the centre pixel's edge to its middle: a rectangle 13 wide at x 40 has
    // centre 46, so the disc runs from 40.5 to 52.5. A wider number runs past the disc, which does
    // not grow.
    painter.drawEllipse(QRectF(numberRect.center().x() - circle / 2.0 + 0.5, (height() - circle) / 2.0, circle, circle));
    painter.setPen(textColor());
    painter.drawText(numberRect, Qt::AlignCenter, number);
}

} // namespace Vorlet::Views
