/*
 * Draws a tag and its post count as one chip that can be clicked. The size hint and the painting
 * work out the same widths separately from the shared chip font, so a change to one sum needs the
 * same change in the other.
 */
#include "tagcountview.h"

#include "apppalette.h"
#include "tagchip.h"

#include <QMouseEvent>
#include <QPainter>

namespace Vorlet::Views {

static constexpr int circle = 12;
static constexpr int trailing = 8;

TagCountView::TagCountView(QString tag, qint64 count, QWidget *parent)
    : QWidget(parent)
    , m_tag(std::move(tag))
    , m_count(count)
{
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_tag);
    setAccessibleName(m_tag);
}

static QString countText(qint64 count)
{
    return QString::number(count); // no grouping: 1234, -3
}

QSize TagCountView::sizeHint() const
{
    const QFontMetrics metrics(TagChip::font());
    const int text = metrics.horizontalAdvance(m_tag);
    // At least the circle's 12 pixels, so that a short count leaves room for the whole disc; a
    // wider number widens the chip.
    const int number = qMax(circle, metrics.horizontalAdvance(countText(m_count)));
    const int width = TagChip::leading + text + (m_tag.isEmpty() ? 0 : TagChip::spacing) + number + trailing;
    return QSize(width, qMax(metrics.height(), circle) + 2 * TagChip::vertical);
}

void TagCountView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    TagChip::paintBackground(painter, rect());
    painter.setFont(TagChip::font());
    const QFontMetrics metrics(TagChip::font());
    const int text = metrics.horizontalAdvance(m_tag);
    painter.setPen(TagChip::textColor());
    painter.drawText(QRect(TagChip::leading, 0, text, height()), Qt::AlignVCenter | Qt::AlignLeft, m_tag);
    const QString number = countText(m_count);
    const int numberWidth = qMax(circle, metrics.horizontalAdvance(number));
    const QRect numberRect(TagChip::leading + text + (m_tag.isEmpty() ? 0 : TagChip::spacing), 0, numberWidth, height());
    // The circle is a shade deeper than the chip so it shows on the chip's own colour.
    QColor disc = AppPalette::border();
    disc = AppPalette::isDark() ? disc.lighter(135) : disc.darker(115);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    // The disc keeps its size and is centred on the number, so a count wider than 12 pixels runs
    // past it on both sides.
    painter.drawEllipse(QRectF(numberRect.center().x() - circle / 2.0 + 0.5, (height() - circle) / 2.0, circle, circle));
    painter.setPen(TagChip::textColor());
    painter.drawText(numberRect, Qt::AlignCenter, number);
}

void TagCountView::mouseReleaseEvent(QMouseEvent *event)
{
    // Dragging off the chip before letting go puts the release outside rect(), which lets the user
    // back out of a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

} // namespace Vorlet::Views
