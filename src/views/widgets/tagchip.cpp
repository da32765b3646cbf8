#include "tagchip.h"

#include "apppalette.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace Vorlet::Views {

TagChip::TagChip(QString tag, QWidget *parent)
    : QWidget(parent)
    , m_tag(std::move(tag))
{
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_tag);
    setAccessibleName(m_tag);
}

QFont TagChip::font()
{
    QFont footnote;
    footnote.setPixelSize(10);
    return footnote;
}

QColor TagChip::textColor()
{
    // The secondary colour reads too faintly on the chip's grey at this size: the scheme's own
    // text colour keeps 4.5:1 and more on it in both schemes.
    return QApplication::palette().color(QPalette::WindowText);
}

void TagChip::paintBackground(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, AppPalette::border());
}

int TagChip::tagWidth() const
{
    return m_tag.isEmpty() ? 0 : QFontMetrics(font()).horizontalAdvance(m_tag) + spacing;
}

int TagChip::paintTag(QPainter &painter) const
{
    painter.setFont(font());
    painter.setPen(textColor());
    painter.drawText(QRect(leading, 0, tagWidth(), height()), Qt::AlignVCenter | Qt::AlignLeft, m_tag);
    return leading + tagWidth();
}

void TagChip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

} // namespace Vorlet::Views
