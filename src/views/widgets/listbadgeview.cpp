/*
 * Works out and paints a tile's corner chips. The work sits in static functions that take an area
 * and a painter, so a chip can be drawn with or without a widget; the widget merely passes its own
 * rectangle. Painting asks for the chip's rectangle first, so both share one geometry.
 */
#include "listbadgeview.h"

#include "apppalette.h"
#include "symbolicons.h"
#include "tr.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

constexpr qreal cornerGap = 4;

static QFont chipFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    return font;
}

ListBadgeView::ListBadgeView(Kind kind, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The pinned and group chips show a symbol, so their label is empty.
QString ListBadgeView::label(Kind kind)
{
    switch (kind) {
    case Kind::GIF:
        return Tr::tr("GIF");
    case Kind::Video:
        return Tr::tr("MP4");
    case Kind::PDF:
        return Tr::tr("PDF");
    case Kind::Pinned:
    case Kind::Group:
        break;
    }
    return {};
}

QRectF ListBadgeView::chipRect(Kind kind, const QRectF &area)
{
    QSizeF size;
    if (kind == Kind::Group) {
        // The glyph keeps a ratio of 14 to 12: 16 wide gives about 13.7 high, and with the padding
        // the chip is 18 by 15.7.
        size = QSizeF(16 + 2, 16 * 12.0 / 14 + 2); // the glyph 16 wide, 1 of padding around
    } else {
        const QFontMetricsF metrics(chipFont());
        // The pin counts as 10 wide, but the chip's height still comes from the font, so it
        // matches the text chips.
        const qreal content = kind == Kind::Pinned ? 10 : metrics.horizontalAdvance(label(kind));
        size = QSizeF(content + 8, metrics.height() + 4);
    }
    switch (kind) {
    case Kind::Pinned:
        return QRectF(area.topLeft() + QPointF(cornerGap, cornerGap), size);
    case Kind::Group:
        // Placed from the right edge: in an area 200 wide starting at 0, the chip starts at 200 -
        // 4 - 18 = 178.
        return QRectF(QPointF(area.right() - cornerGap - size.width(), area.top() + cornerGap), size);
    case Kind::GIF:
    case Kind::Video:
    case Kind::PDF:
        break;
    }
    return QRectF(QPointF(area.left() + cornerGap, area.bottom() - cornerGap - size.height()), size);
}

void ListBadgeView::paint(QPainter &painter, Kind kind, const QRectF &area)
{
    const QRectF chip = chipRect(kind, area);
    // The painter may belong to a caller, so its font, pen and hints are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(chip, 4, 4);
    QColor background = AppPalette::secondaryText();
    background.setAlphaF(0.75);
    painter.fillPath(shape, background);
    QColor foreground(Qt::white);
    foreground.setAlphaF(0.85);
    if (kind == Kind::Pinned || kind == Kind::Group) {
        // The pin is centred at 10 by 10, while the group glyph fills its chip less the padding.
        const QRectF glyph = kind == Kind::Pinned ? QRectF(chip.center() - QPointF(5, 5), QSizeF(10, 10))
                                                  : chip.adjusted(1, 1, -1, -1);
        const QString symbol = kind == Kind::Pinned ? u"pin.fill"_s : u"multi"_s;
        // Asking for the pixmap at the device's ratio keeps the symbol sharp on high-density
        // screens.
        const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1;
        painter.drawPixmap(glyph.toRect(), SymbolIcons::icon(symbol, foreground).pixmap(glyph.size().toSize(), ratio));
    } else {
        painter.setFont(chipFont());
        painter.setPen(foreground);
        painter.drawText(chip, Qt::AlignCenter, label(kind));
    }
    painter.restore();
}

void ListBadgeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, m_kind, QRectF(rect()));
}

} // namespace Vorlet::Views
