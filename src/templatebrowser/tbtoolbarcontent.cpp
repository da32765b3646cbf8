/*
 * Lays out the heading, the centred buttons and the trailing buttons by hand, without a QLayout.
 * Whatever changes the texts, the buttons, the size or the position ends in place(), which
 * computes all the geometry afresh. It works from the right: the trailing buttons first, then the
 * centred group, and the heading gets the room that is left. The full heading texts are kept apart
 * from the labels, which hold only what fits.
 */
#include "tbtoolbarcontent.h"

#include <views/widgets/apppalette.h>

#include <QEvent>
#include <QLabel>
#include <QToolButton>

#include <utility>

namespace Vorlet::Render {

static constexpr int padding = 8;
static constexpr int spacing = 2;

TBToolbarContent::TBToolbarContent(QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
    , m_subtitle(new QLabel(this))
    , m_group(new QWidget(this))
{
    m_title->setObjectName(QStringLiteral("TemplateBrowserTitle"));
    m_subtitle->setObjectName(QStringLiteral("TemplateBrowserSubtitle"));
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    for (QLabel *label : {m_title, m_subtitle}) {
        // Plain text keeps a title that looks like markup from being rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void TBToolbarContent::setHeading(const QString &title, const QString &subtitle)
{
    // place() cuts from these full texts each time, so a shortened heading grows back when the
    // widget widens.
    m_titleText = title;
    m_subtitleText = subtitle;
    colourSubtitle();
    updateGeometry();
    place();
}

void TBToolbarContent::colourSubtitle()
{
    QPalette palette = m_subtitle->palette();
    palette.setColor(QPalette::WindowText, Views::AppPalette::secondaryText());
    m_subtitle->setPalette(palette);
}

void TBToolbarContent::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // colourSubtitle sets the label's palette, not this widget's, so it does not lead back here.
    if (event->type() == QEvent::PaletteChange)
        colourSubtitle(); // the scheme changed
}

void TBToolbarContent::addCentred(QToolButton *button)
{
    // Changing the parent hides a widget, hence the show() after it.
    button->setParent(m_group);
    button->show();
    m_centred.append(button);
    updateGeometry();
    place();
}

void TBToolbarContent::addTrailing(QToolButton *button)
{
    button->setParent(this);
    m_trailing.append(button);
    updateGeometry();
    place();
}

int TBToolbarContent::widthOf(const QList<QToolButton *> &buttons)
{
    int width = 0;
    for (const QToolButton *button : buttons)
        width += button->sizeHint().width();
    // Three buttons 30 wide take 90 + 2 * 2 = 94; for an empty list qMax stops the gap count at 0
    // instead of -1.
    return width + spacing * qMax(0, int(buttons.size()) - 1);
}

// The heading's width is left out, as it may be cut down to nothing; the buttons may not. Its
// height still counts.
QSize TBToolbarContent::minimumSizeHint() const
{
    int height = m_title->sizeHint().height();
    for (const QList<QToolButton *> *buttons : {&m_centred, &m_trailing}) {
        for (const QToolButton *button : *buttons)
            height = qMax(height, button->sizeHint().height());
    }
    return {3 * padding + widthOf(m_centred) + widthOf(m_trailing), height};
}

QSize TBToolbarContent::sizeHint() const
{
    const QSize least = minimumSizeHint();
    return {least.width() + headingWidth() + padding, least.height()};
}

int TBToolbarContent::headingWidth() const
{
    int width = m_title->fontMetrics().horizontalAdvance(m_titleText);
    if (!m_subtitleText.isEmpty())
        width += padding + m_subtitle->fontMetrics().horizontalAdvance(m_subtitleText);
    return width;
}

void TBToolbarContent::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void TBToolbarContent::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    place(); // the window's middle is elsewhere in it now
}

void TBToolbarContent::place()
{
    const int h = height();
    const auto centredIn = [h](QWidget *widget, int x, int width) {
        const int hintHeight = qMin(h, widget->sizeHint().height());
        widget->setGeometry(x, (h - hintHeight) / 2, width, hintHeight);
    };
    int x = width() - padding - widthOf(m_trailing);
    const int trailingStart = x;
    for (QToolButton *button : std::as_const(m_trailing)) {
        centredIn(button, x, button->sizeHint().width());
        x += button->sizeHint().width() + spacing;
    }
    const int groupWidth = widthOf(m_centred);
    // The window's middle is converted to this widget's coordinates, since the widget does not
    // start at the window's left edge.
    const int middle = mapFrom(window(), QPoint(window()->width() / 2, 0)).x();
    const int rightmost = trailingStart - padding - groupWidth;
    // In the window's middle, unless the heading needs the room; never over the trailing items.
    const int afterHeading = padding + headingWidth() + 2 * padding;
    // With a trailing start of 498, a group 62 wide, a middle of 300 and a heading 280 wide, the
    // middle asks for 269, the heading for 304 and the trailing buttons allow at most 428, so the
    // group starts at 304. The outer qMax keeps it from starting left of the padding.
    const int groupStart = qMax(qMin(qMax(middle - groupWidth / 2, afterHeading), rightmost), padding);
    m_group->setGeometry(groupStart, 0, groupWidth, h);
    // The centred buttons are children of the group, so their positions start again from 0.
    x = 0;
    for (QToolButton *button : std::as_const(m_centred)) {
        centredIn(button, x, button->sizeHint().width());
        x += button->sizeHint().width() + spacing;
    }

    const auto fitted = [](const QLabel *label, const QString &text, int room) {
        const QFontMetrics metrics = label->fontMetrics();
        if (metrics.horizontalAdvance(text) <= room)
            return text;
        return room > 0 ? metrics.elidedText(text, Qt::ElideRight, room) : QString();
    };
    // Three paddings match those in afterHeading: a group start of 304 leaves 280, just enough for
    // the heading of that example.
    int room = qMax(0, (m_centred.isEmpty() ? trailingStart : groupStart) - 3 * padding);
    const QString title = fitted(m_title, m_titleText, room);
    m_title->setText(title);
    const int titleWidth = m_title->fontMetrics().horizontalAdvance(title);
    centredIn(m_title, padding, titleWidth);
    // This can go below zero when the title takes all the room; fitted then returns an empty
    // subtitle.
    room -= titleWidth + padding;
    const QString subtitle = fitted(m_subtitle, m_subtitleText, room);
    m_subtitle->setText(subtitle);
    centredIn(m_subtitle, 2 * padding + titleWidth, m_subtitle->fontMetrics().horizontalAdvance(subtitle));
    m_title->setVisible(!title.isEmpty());
    m_subtitle->setVisible(!subtitle.isEmpty());
}

} // namespace Vorlet::Render
