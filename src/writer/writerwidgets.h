#pragma once

class QFrame;
class QString;
class QWidget;

namespace Vorlet::Writer {

// Shows a popup centred below its anchor, kept on the anchor's screen.
void showPopoverBelow(QWidget *popover, QWidget *anchor);
// A one-pixel horizontal rule in the palette's mid colour.
QFrame *makeDivider(QWidget *parent);
// The locale's short time format, without seconds.
QString shortTimeFormat();

} // namespace Vorlet::Writer
