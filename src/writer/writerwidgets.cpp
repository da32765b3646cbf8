/*
 * Small helpers for the writer's widgets: placing a popover, drawing a divider and formatting
 * times.
 */
#include "writerwidgets.h"

#include <QFrame>
#include <QLocale>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace Vorlet::Writer {

void showPopoverBelow(QWidget *popover, QWidget *anchor)
{
    popover->adjustSize();
    const int width = popover->width();
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() / 2 - width / 2, anchor->height()));
    if (const QScreen *screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires, when the popover is wider than the screen. On an area from 0 to 1919, a
        // popover 300 wide starts at 1619 at most.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width)));
    }
    popover->move(at);
    popover->show();
}

QFrame *makeDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    line->setFixedHeight(1);
    return line;
}

QString shortTimeFormat()
{
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    format.remove(QStringLiteral(":ss"));
    return format;
}

} // namespace Vorlet::Writer
