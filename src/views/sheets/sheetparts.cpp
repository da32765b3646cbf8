/*
 * Builds the small widgets the sheets share, so that they look alike. Each function returns a new
 * widget owned by the given parent; the caller still has to add it to a layout.
 */
#include "sheetparts.h"

#include <views/widgets/apppalette.h>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Vorlet::Views::SheetParts {

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    // A plain frame draws its line in the WindowText colour, so the border colour goes into that
    // role.
    palette.setColor(QPalette::WindowText, AppPalette::border());
    line->setPalette(palette);
    return line;
}

QWidget *spacedDivider(QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    // With the 1 point line this makes a row of 6 + 1 + 6 = 13 points.
    column->setContentsMargins(0, 6, 0, 6);
    column->addWidget(divider(holder));
    return holder;
}

QLabel *caption(const QString &text, int width, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QLineEdit *field(const QString &text, QWidget *parent, bool secret)
{
    auto *edit = new QLineEdit(text, parent);
    // Only the display is masked; text() still returns what was typed.
    if (secret)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QLabel *footnote(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, AppPalette::secondaryText());
    label->setPalette(palette);
    return label;
}

QPushButton *button(const QString &text, QWidget *parent)
{
    auto *push = new QPushButton(text, parent);
    // 50 points for the label and 24 for the rest of the button, 74 in all.
    push->setMinimumWidth(50 + 24);
    // In a dialog, an auto-default button could be pressed by Enter while the user types in a
    // field.
    push->setAutoDefault(false);
    return push;
}

} // namespace Vorlet::Views::SheetParts
