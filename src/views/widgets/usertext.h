#pragma once

#include <QString>

class QLabel;

namespace Vorlet::Views {

// Text that comes from the user (a site's name, a tag, a file name) shown in a widget that reads
// more than characters from it: every "&" stays a character, every "<" stays a character.
namespace UserText {

// For the text of a menu item, a button or a check box, where "&" marks an access key.
QString forAction(const QString &text);
// For a label that shows rich text.
QString forRichText(const QString &text);
// Puts `text` into a label that shows it as it is, whatever it looks like.
void show(QLabel *label, const QString &text);

} // namespace UserText

} // namespace Vorlet::Views
