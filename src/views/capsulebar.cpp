/*
 * Paints the background of a floating bar: a rounded panel in the palette's window colour,
 * slightly see-through, with a thin border and a soft shadow.
 */
#include "capsulebar.h"

#include "apppalette.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>

namespace Vorlet::Views {

constexpr int margin = 8;
constexpr qreal radius = 8;

CapsuleBar::CapsuleBar(QWidget *parent)
    : QFrame(parent)
{
    setContentsMargins(margin, margin, margin, margin);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 26)); // black at 10 %
    shadow->setBlurRadius(4);              // a radius of 2 each way
    shadow->setOffset(0, 1);
    setGraphicsEffect(shadow);
}

void CapsuleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel off each side keeps the antialiased border within the widget: a 100 by 40 bar
    // draws its shape 99 by 39, starting at 0.5, 0.5.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(area, radius, radius);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlpha(240);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(AppPalette::border(), 0.5));
    painter.drawPath(shape);
}

} // namespace Vorlet::Views
