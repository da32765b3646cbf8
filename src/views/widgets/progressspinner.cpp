/*
 * Paints a ring of fading spokes whose bright end moves on by one spoke at each timer tick.
 * setActive() starts and stops the timer, which advances m_step, and paintEvent() turns that step
 * into the opacity of each spoke.
 */
#include "progressspinner.h"

#include "apppalette.h"

#include <QPainter>

namespace Vorlet::Views {

static constexpr int spokes = 8;

ProgressSpinner::ProgressSpinner(int side, QWidget *parent)
    : QWidget(parent)
    , m_side(side)
{
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % spokes;
        update();
    });
}

void ProgressSpinner::setActive(bool active)
{
    // Starting a running QTimer restarts its interval, so repeated calls would delay the next
    // tick.
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        m_timer.start();
    else
        m_timer.stop();
    update();
}

void ProgressSpinner::paintEvent(QPaintEvent *)
{
    if (!m_active)
        return; // transparent: the place stays taken
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = qMin(width(), height()) / 2.0;
    for (int i = 0; i < spokes; ++i) {
        QColor color = AppPalette::secondaryText();
        // Opacity runs from 0.2 to 1.0. At step 0 spoke 0 gets 0.2 and spoke 7 gets 1.0; at step 1
        // spoke 0 gets 1.0 and spoke 1 gets 0.2, so the bright end moves clockwise. Adding spokes
        // keeps the remainder from going negative.
        color.setAlphaF(0.2 + 0.8 * ((i + spokes - m_step) % spokes) / qreal(spokes - 1));
        painter.setPen(QPen(color, qMax(1.0, radius / 3.5), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.rotate(360.0 / spokes);
    }
}

} // namespace Vorlet::Views
