#pragma once

#include <QChar>
#include <QString>

class QMenu;
class QWidget;

namespace Vorlet::Views {

// Access keys of menu items, as the desktop's applications have them: each item of a menu has a
// letter of its own ("&" before it), which opens or runs the item while the menu is open.
namespace AccessKeys {

// The item's access key in lower case, or a null character when it has none ("&&" is a literal
// ampersand, not a key).
QChar of(const QString &text);
// `text` with an access key on the first letter not in `taken`: the first letters of its words
// first, then its other letters and digits. Unchanged when it has a key or no letter is free.
QString assign(const QString &text, const QString &taken);
// Gives every item of `menu` without a key one that no other item of the menu has. Items keep
// the keys written into their texts.
void assign(QMenu *menu);
// Gives the push buttons, check boxes and radio buttons of `window` without a key one that no
// other button or labelled field of the window has.
void assignButtons(QWidget *window);
// Every menu of the application gets its keys as it opens, the context menus built from user
// text included, and every alert and dialog the keys of its buttons as it is shown. Installing
// it again changes nothing.
void manage();

} // namespace AccessKeys

} // namespace Vorlet::Views
