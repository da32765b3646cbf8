#pragma once

#include <QUrl>

class QWidget;

namespace Vorlet::Views::SharingMenu {

// The sharing menu below `anchor` (at the pointer without one): "Copy Link" puts the item's
// address on the clipboard, "Send by Email" opens a mail with it.
void show(QWidget *anchor, const QUrl &item);

} // namespace Vorlet::Views::SharingMenu
