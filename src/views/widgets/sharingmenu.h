#pragma once

#include <QUrl>

class QWidget;

namespace Vorlet::Views::SharingMenu {

// The sharing menu below `anchor` (at the pointer without one): "Copy Link" puts the item's
// address on the clipboard, "Send by Email" opens a mail with it.
void show(QWidget *anchor, const QUrl &item);

// A new mail with the item's address in the desktop's mail program; an alert on `parent` says
// so when no program takes it.
void sendByEmail(const QUrl &item, QWidget *parent);

} // namespace Vorlet::Views::SharingMenu
