/*
 * Wraps a base style and passes drawing on to it, but takes the focus flag away from the panel and
 * frame of text fields first.
 */
#include "appstyle.h"

#include <QStyleFactory>
#include <QStyleOption>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

AppStyle::AppStyle(QStyle *base)
    : QProxyStyle(base ? base : QStyleFactory::create(u"Fusion"_s))
{}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const
{
    if (option && (element == PE_PanelLineEdit || element == PE_FrameLineEdit)
        && (option->state & State_HasFocus)) {
        if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option)) {
            // The caller's option is const, so the flag is cleared in a copy. Copying it as a
            // frame option keeps the line width and the other frame fields for the base style.
            QStyleOptionFrame unfocused = *frame;
            unfocused.state &= ~State_HasFocus;
            QProxyStyle::drawPrimitive(element, &unfocused, painter, widget);
            return;
        }
        QStyleOption unfocused = *option;
        unfocused.state &= ~State_HasFocus;
        QProxyStyle::drawPrimitive(element, &unfocused, painter, widget);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

} // namespace Vorlet::Views
