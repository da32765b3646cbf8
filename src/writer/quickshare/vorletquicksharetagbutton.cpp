/*
 * Draws a small button with a tag symbol and the number of tags, and opens or closes the tag
 * editor on a click. The model's tagsChanged signal refreshes the tooltip, the size and the
 * picture together. The editor's pointer doubles as the open state: it decides what a click does
 * and whether the background is highlighted.
 */
#include "vorletquicksharetagbutton.h"

#include "vorletquicksharetageditor.h"

#include <views/widgets/apppalette.h>
#include <writer/tr.h>
#include <writer/vorletquickshareviewmodel.h>

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace Vorlet::Writer {

// Side of the symbol's square in pixels. sizeHint and paintEvent both build on it, so the reserved
// space and the drawing stay in step.
static constexpr int glyph = 13;

static QFont countFont()
{
    // Used for measuring and for drawing alike; with two different fonts the count could be cut
    // off.
    QFont font;
    font.setPixelSize(12);
    return font;
}

VorletQuickShareTagButton::VorletQuickShareTagButton(VorletQuickShareViewModel &model, QWidget *parent)
    : QAbstractButton(parent)
    , m_model(model)
{
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab but not by clicking, so a click leaves the focus where it was.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(Tr::tr("Tags"));
    connect(this, &QAbstractButton::clicked, this, &VorletQuickShareTagButton::toggleEditor);
    connect(&m_model, &VorletQuickShareViewModel::tagsChanged, this, &VorletQuickShareTagButton::tagsChanged);
    // Sets the tooltip for tags the model already holds.
    tagsChanged();
}

bool VorletQuickShareTagButton::isUpdatingTags() const
{
    return !m_editor.isNull();
}

VorletQuickShareTagEditor *VorletQuickShareTagButton::editor() const
{
    return m_editor.data();
}

QString VorletQuickShareTagButton::countText() const
{
    const qsizetype count = m_model.tags().size();
    // Zero gives an empty text, which makes sizeHint reserve no room and paintEvent draw no
    // number.
    return count ? QString::number(count) : QString();
}

void VorletQuickShareTagButton::tagsChanged()
{
    setToolTip(m_model.tags().values().join(u", "_s));
    // The width depends on the number of digits, so the layout has to ask for sizeHint again;
    // repainting alone would keep the old width.
    updateGeometry();
    update();
}

QSize VorletQuickShareTagButton::sizeHint() const
{
    const QString count = countText();
    const int text = count.isEmpty() ? 0 : QFontMetrics(countFont()).horizontalAdvance(count) + 4;
    // Margins of 6 on both sides: 6 + 13 + 6 = 25 wide without tags. A count 14 pixels wide adds
    // 14 + 4, which makes 43.
    return QSize(6 + glyph + text + 6, 22);
}

void VorletQuickShareTagButton::toggleEditor()
{
    if (m_editor) {
        m_editor->close();
        return;
    }
    m_editor = new VorletQuickShareTagEditor(m_model, this);
    // The highlight depends on m_editor, so the button is repainted when the editor closes.
    connect(m_editor, &VorletQuickShareTagEditor::closed, this, [this] { update(); });
    m_editor->popUp(this);
}

// The "tag" symbol: a label shape pointing left with its hole.
static void paintTagGlyph(QPainter &painter, const QRectF &box, const QColor &color)
{
    const qreal w = box.width();
    // The label is flatter than its box and centred in it: a box of 13 gives a height of 10.14,
    // with 1.43 free above and below.
    const qreal h = box.height() * 0.78;
    const qreal top = box.top() + (box.height() - h) / 2;
    QPainterPath shape;
    // Starts at the left tip; the slanted edges end at 36 percent of the width, 4.68 of 13, where
    // the hole is centred too.
    shape.moveTo(box.left(), top + h / 2);
    shape.lineTo(box.left() + w * 0.36, top);
    shape.lineTo(box.right(), top);
    shape.lineTo(box.right(), top + h);
    shape.lineTo(box.left() + w * 0.36, top + h);
    shape.closeSubpath();
    painter.setPen(QPen(color, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(box.left() + w * 0.36, top + h / 2), 1.3, 1.3);
}

void VorletQuickShareTagButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 4, 4);
    QColor fill = Views::AppPalette::textBackground();
    // The background stands out while the button is pressed or its editor exists: lighter in a
    // dark palette, darker in a light one.
    if (isDown() || m_editor)
        fill = Views::AppPalette::isDark() ? fill.lighter(140) : fill.darker(108);
    painter.fillPath(background, fill);
    const QColor color = Views::AppPalette::secondaryText();
    paintTagGlyph(painter, QRectF(6, (height() - glyph) / 2.0, glyph, glyph), color);
    const QString count = countText();
    if (!count.isEmpty()) {
        // paintTagGlyph leaves the painter without a pen, and text drawn that way would not
        // appear.
        painter.setPen(color);
        painter.setFont(countFont());
        // The text begins at 23, after margin, symbol and gap, and its box ends at the right edge:
        // at a width of 43 that leaves 20, the 14 of the count plus the margin of 6.
        painter.drawText(QRect(6 + glyph + 4, 0, width() - glyph - 10, height()), Qt::AlignVCenter | Qt::AlignLeft, count);
    }
}

} // namespace Vorlet::Writer
