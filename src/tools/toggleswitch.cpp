/*
 * Draws an on/off switch by hand over QAbstractButton, which supplies clicking, the keyboard and
 * the checked state. The painting reads that state afresh each time and keeps nothing of its own.
 */
#include "toggleswitch.h"

#include <views/widgets/apppalette.h>

#include <QPainter>

namespace Vorlet::Tools {

ToggleSwitch::ToggleSwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QSize ToggleSwitch::sizeHint() const
{
    return {38, 22};
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At the hinted 38 by 22 the track is 36 by 20 and its radius 10. The 1 pixel inset leaves
    // room for the focus ring.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    QColor off = Views::AppPalette::secondaryText();
    off.setAlphaF(0.35);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? QColor(52, 199, 89) : off);
    painter.drawRoundedRect(track, radius, radius);
    const double knob = track.height() - 4;
    // In that size the 16 pixel knob starts at 3 when off, at 19 when on.
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.drawRoundedRect(track, radius, radius);
    }
}

} // namespace Vorlet::Tools
