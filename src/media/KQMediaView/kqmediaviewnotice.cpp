/*
 * Shows a self-deleting label as a child of the page. show() retires earlier notices and creates
 * the new one, whose constructor starts the removal timer and watches the page, so that place()
 * can fit and centre it again after each resize.
 */
#include "kqmediaviewnotice.h"

#include <views/widgets/apppalette.h>

#include <QEvent>
#include <QPainter>
#include <QTimer>

namespace Vorlet::Media {

using namespace Qt::StringLiterals;

KQMediaViewNotice *KQMediaViewNotice::show(QWidget *page, const QString &text)
{
    if (!page)
        return nullptr;
    // deleteLater() leaves the old notice in place until control returns to the event loop;
    // raise() below puts the new one on top meanwhile.
    for (KQMediaViewNotice *earlier : page->findChildren<KQMediaViewNotice *>(Qt::FindDirectChildrenOnly))
        earlier->deleteLater();
    auto *notice = new KQMediaViewNotice(text, page);
    // The static show() hides the inherited one, so the base class has to be named.
    notice->QLabel::show();
    notice->raise();
    return notice;
}

KQMediaViewNotice::KQMediaViewNotice(const QString &text, QWidget *page)
    : QLabel(text, page)
{
    setObjectName(u"mediaNotice"_s);
    // Markup characters in the text appear literally.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setContentsMargins(14, 7, 14, 7);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    page->installEventFilter(this);
    place();
    QTimer::singleShot(shownMs, this, &QObject::deleteLater);
}

void KQMediaViewNotice::place()
{
    auto *page = parentWidget();
    // As wide as its text, but never wider than the page with a margin on each side.
    setMaximumWidth(qMax(0, page->width() - 24));
    // Wraps only when the text needs it: on a page 400 wide the limit is 376, so a hint of 500
    // wraps and one of 200 stays on one line.
    setWordWrap(sizeHint().width() > maximumWidth());
    adjustSize();
    move((page->width() - width()) / 2, 12);
}

bool KQMediaViewNotice::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

void KQMediaViewNotice::paintEvent(QPaintEvent *event)
{
    // A rounded plate of the window's colour, so the line reads on any picture.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.92);
    painter.setPen(QPen(Views::AppPalette::border(), 1.0));
    painter.setBrush(fill);
    // The half-pixel inset keeps the 1 pixel outline inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // The plate's painter must end before QLabel opens its own on the same widget.
    painter.end();
    QLabel::paintEvent(event);
}

} // namespace Vorlet::Media
