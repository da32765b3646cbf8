/*
 * Paints the viewer's round buttons and emits clicked() when the left button is released inside
 * one. The type given at construction settles the diameter, symbol and widget size; the state that
 * changes afterwards is the hover flag, which the enter and leave handlers set before asking for a
 * repaint. Painting reads that flag for both the outer ring and the opacity of the fill.
 */
#include "kqmediaviewcontrolbackgroundview.h"

#include <views/widgets/apppalette.h>
#include <views/widgets/symbolicons.h>

#include <QMouseEvent>
#include <QPainter>

namespace Vorlet::Media {

using namespace Qt::StringLiterals;

int KQMediaViewControlBackgroundView::diameter(Type type)
{
    return type == Type::Close ? 28 : 44;
}

int KQMediaViewControlBackgroundView::symbolSize(Type type)
{
    return type == Type::Close ? 11 : 22;
}

KQMediaViewControlBackgroundView::KQMediaViewControlBackgroundView(Type type, QWidget *parent)
    : QWidget(parent)
    , m_type(type)
{
    // Leaves 2 pixels on each side of the disc: 28 + 4 gives a 32 pixel square for close, 44 + 4
    // gives 48 for paging. Code that places a button by its disc has to allow for them.
    const int side = diameter(type) + 4; // room for the hover shadow
    setFixedSize(side, side);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void KQMediaViewControlBackgroundView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int d = diameter(m_type);
    const QRectF circle((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    if (m_onHover) {
        QColor shadow = palette().color(QPalette::PlaceholderText);
        shadow.setAlphaF(0.25);
        painter.setPen(QPen(shadow, 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(-1, -1, 1, 1));
    }
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(fillOpacity());
    // A thin outline keeps the disc visible on a page of the window's own colour.
    painter.setPen(QPen(Views::AppPalette::border(), 1.0));
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    // Indexed by the numeric value of Type, so the order must match Previous, Next, Close in the
    // enum.
    static const QString symbols[] = {u"arrow.left"_s, u"arrow.right"_s, u"xmark"_s};
    const QIcon icon = Views::SymbolIcons::icon(symbols[int(m_type)], palette().color(QPalette::WindowText));
    const int s = symbolSize(m_type);
    icon.paint(&painter, QRect(int(circle.center().x() - s / 2.0), int(circle.center().y() - s / 2.0), s, s));
}

void KQMediaViewControlBackgroundView::enterEvent(QEnterEvent *)
{
    m_onHover = true;
    update();
}

void KQMediaViewControlBackgroundView::leaveEvent(QEvent *)
{
    m_onHover = false;
    update();
}

void KQMediaViewControlBackgroundView::mousePressEvent(QMouseEvent *event)
{
    event->accept(); // the press must not start a window drag
}

void KQMediaViewControlBackgroundView::mouseReleaseEvent(QMouseEvent *event)
{
    // Qt sends the release to the widget that took the press, so letting go outside cancels the
    // click. The test covers the whole square, corners included.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

} // namespace Vorlet::Media
