#pragma once

#include <QList>
#include <QUrl>
#include <QVariant>

class QMenu;
class QWidget;

namespace Vorlet::Views {

// The share menu at a control: "Copy Link" first, then what this desktop can do with an
// address: send it by e-mail, open it in the browser. Closing the menu, by a choice or not,
// ends the request.
namespace SharingServicePicker {

// The menu for the items (the first web address is what the services act on).
QMenu *makeMenu(const QList<QVariant> &items, QWidget *parent);
// Shows the menu under `anchor` and carries out the chosen service; returns after it closed.
void show(const QList<QVariant> &items, QWidget *anchor);
// The copy-link service: the first item, when it is a web address, alone on the clipboard.
void copyLink(const QList<QVariant> &items);

} // namespace SharingServicePicker

} // namespace Vorlet::Views
