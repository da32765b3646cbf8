/*
 * Draws a tag followed by a disc with a cross as one chip. The size hint and the painting repeat
 * the same horizontal sum, so the two have to change together.
 */
#include "tagview.h"

#include "apppalette.h"
#include "tagchip.h"

#include <QMouseEvent>
#include <QPainter>

namespace Vorlet::Views {

static constexpr int symbolSide = 11;
static constexpr int trailing = 4;

TagView::TagView(QString tag, QWidget *parent)
    : QWidget(parent)
    , m_tag(std::move(tag))
{
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_tag);
    setAccessibleName(m_tag);
}

QSize TagView::sizeHint() const
{
    const QFontMetrics metrics(TagChip::font());
    const int text = metrics.horizontalAdvance(m_tag);
    // An empty tag drops the gap as well as the text: 8 + 0 + 0 + 11 + 4 gives a chip 23 pixels
    // wide.
    const int width = TagChip::leading + text + (m_tag.isEmpty() ? 0 : TagChip::spacing) + symbolSide + trailing;
    return QSize(width, qMax(metrics.height(), symbolSide) + 2 * TagChip::vertical);
}

void TagView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    TagChip::paintBackground(painter, rect());
    painter.setFont(TagChip::font());
    painter.setPen(TagChip::textColor());
    const QFontMetrics metrics(TagChip::font());
    const int text = metrics.horizontalAdvance(m_tag);
    painter.drawText(QRect(TagChip::leading, 0, text, height()), Qt::AlignVCenter | Qt::AlignLeft, m_tag);
    const int x = TagChip::leading + text + (m_tag.isEmpty() ? 0 : TagChip::spacing);
    // "xmark.circle.fill": a disc in the text colour with the cross cut out of it.
    const QRectF disc(x, (height() - symbolSide) / 2.0, symbolSide, symbolSide);
    painter.setPen(Qt::NoPen);
    painter.setBrush(TagChip::textColor());
    painter.drawEllipse(disc);
    QPen cross(AppPalette::border(), 1.4, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(cross);
    // 0.32 of 11 is 3.52, so the cross spans the middle 3.96 pixels each way and its round ends
    // stay inside the disc.
    const qreal inset = symbolSide * 0.32;
    painter.drawLine(disc.topLeft() + QPointF(inset, inset), disc.bottomRight() - QPointF(inset, inset));
    painter.drawLine(disc.topRight() + QPointF(-inset, inset), disc.bottomLeft() + QPointF(inset, -inset));
}

void TagView::mouseReleaseEvent(QMouseEvent *event)
{
    // The whole chip is the target, not just the symbol; a release outside it does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

} // namespace Vorlet::Views
