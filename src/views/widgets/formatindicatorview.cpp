/*
 * Draws a text chip over whatever lies beneath the widget. The chip's size follows from the label
 * and font, and its place from the current height, so both are worked out anew at each paint.
 */
#include "formatindicatorview.h"

#include "tr.h"

#include <QPainter>
#include <QPainterPath>

namespace Vorlet::Views {

static constexpr int margin = 4;

// Shared by measuring and painting; a different font in either would make the label misfit its
// chip.
static QFont chipFont()
{
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

FormatIndicatorView::FormatIndicatorView(QString label, QWidget *parent)
    : QWidget(parent)
    , m_label(std::move(label))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

FormatIndicatorView *FormatIndicatorView::gif(QWidget *parent)
{
    return new FormatIndicatorView(Tr::tr("GIF"), parent);
}

// The label gets 4 on each side and 2 above and below. With a font height of 12 the chip is 16
// high, so in a view 100 high it starts at 100 - 4 - 16 = 80.
QRect FormatIndicatorView::chipRect() const
{
    const QFontMetrics metrics(chipFont());
    const QSize chip(metrics.horizontalAdvance(m_label) + 8, metrics.height() + 4);
    return QRect(QPoint(margin, height() - margin - chip.height()), chip);
}

void FormatIndicatorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect chip = chipRect();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(chip), 4, 4);
    // The light scheme's secondary colour in both schemes: the chip lies on a picture, not on
    // the window, and white text needs the dark chip to read.
    QColor background(60, 60, 67);
    background.setAlphaF(0.75);
    painter.fillPath(shape, background);
    QColor text(Qt::white);
    text.setAlphaF(0.85);
    painter.setPen(text);
    painter.setFont(chipFont());
    painter.drawText(chip, Qt::AlignCenter, m_label);
}

} // namespace Vorlet::Views
