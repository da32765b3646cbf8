#include "cltextfieldview.h"

#include <QEvent>

namespace Vorlet::Writer {

CLTextFieldView::CLTextFieldView(const QString &placeholder, QWidget *parent)
    : QLineEdit(parent)
{
    setPlaceholderText(placeholder);
    setFrame(false);
    setCompleter(nullptr);
    QFont font = this->font();
    font.setPixelSize(15);
    setFont(font);
    applyLook();
}

void CLTextFieldView::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyLook();
}

// No background of its own: what lies behind shows through, in light and dark alike.
void CLTextFieldView::applyLook()
{
    QPalette look = palette();
    if (look.color(QPalette::Base) == Qt::transparent)
        return;
    look.setColor(QPalette::Base, Qt::transparent);
    setPalette(look);
}

} // namespace Vorlet::Writer
