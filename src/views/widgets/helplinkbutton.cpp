/*
 * Paints a round button entirely by itself, without the style, so the pressed, hover and focus
 * states are all drawn here. Clicks go through the shared desktop opener, which a replacement can
 * intercept.
 */
#include "helplinkbutton.h"

#include "apppalette.h"
#include "desktopopener.h"
#include "tr.h"

#include <QPainter>
#include <QStyleOptionToolButton>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

constexpr int diameter = 22;

HelpLinkButton::HelpLinkButton(QUrl helpLink, QWidget *parent)
    : QToolButton(parent)
    , m_helpLink(std::move(helpLink))
{
    setCursor(Qt::PointingHandCursor);
    // Reachable by Tab, but a click does not take the focus away from the setting being edited.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(Tr::tr("Help"));
    connect(this, &QToolButton::clicked, this, [this] { DesktopOpener::open(m_helpLink); });
}

QSize HelpLinkButton::sizeHint() const
{
    return {diameter, diameter};
}

void HelpLinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the outline, which is centred on the circle's edge, inside the widget.
    const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
    const QPalette &p = palette();
    QColor fill = p.color(QPalette::Button);
    // Pressed is tested first, because the mouse is normally over a pressed button as well.
    if (isDown())
        fill = fill.darker(115);
    else if (underMouse())
        fill = fill.lighter(AppPalette::isDark() ? 125 : 103);
    painter.setPen(QPen(AppPalette::isDark() ? QColor(255, 255, 255, 60) : QColor(0, 0, 0, 60), 1));
    painter.setBrush(fill);
    painter.drawEllipse(circle);
    // The ring is drawn inside the outline, so it needs no extra room.
    if (hasFocus()) {
        painter.setPen(QPen(p.color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(p.color(QPalette::ButtonText));
    painter.drawText(circle, Qt::AlignCenter, u"?"_s);
}

} // namespace Vorlet::Views
