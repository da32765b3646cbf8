#include "capsulebar.h"

#include "apppalette.h"

#include <QPainter>
#include <QPainterPath>

namespace Vorlet::Views {

constexpr int margin = 8;
constexpr qreal radius = 8;
constexpr int shadowRoom = 2;

CapsuleBar::CapsuleBar(QWidget *parent)
    : QFrame(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // The shadow is painted, not a graphics effect, so a holder may fade the bar with one.
    setContentsMargins(margin + shadowRoom, margin + shadowRoom, margin + shadowRoom, margin + shadowRoom + 1);
}

void CapsuleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(shadowRoom + 0.5, shadowRoom + 0.5, -shadowRoom - 0.5,
                                                -shadowRoom - 1.5);
    // Black at 10 % spread over a radius of 2, one point down.
    for (int step = shadowRoom; step >= 1; --step) {
        QPainterPath blur;
        blur.addRoundedRect(area.adjusted(-step, -step + 1, step, step + 1), radius + step, radius + step);
        painter.fillPath(blur, QColor(0, 0, 0, 26 / (step + 1)));
    }
    QPainterPath shape;
    shape.addRoundedRect(area, radius, radius);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlpha(240);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(AppPalette::border(), 0.5));
    painter.drawPath(shape);
}

} // namespace Vorlet::Views
