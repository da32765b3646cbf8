#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace Vorlet::Views {

// The application's warning alert: a fixed message, the reason as informative text, one "OK"
// button. Window-modal on `parent` and not waited for (a drop's own loop may still run); the
// box deletes itself when answered.
QMessageBox *showWarningAlert(QWidget *parent, const QString &message, const QString &informative);

// The window title of every alert: the application's name. The alert's own title is its
// message, in the body, where a long one is never cut off.
QString alertWindowTitle();

// Widens an alert to a readable line, and so that the longest word of its texts (a file's path,
// an address) fits on one line with the words beside it, up to the screen's width less a margin:
// the desktop breaks such a word anywhere.
void fitLongWords(QMessageBox *box);

} // namespace Vorlet::Views
