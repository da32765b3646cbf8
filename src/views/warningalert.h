#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace Vorlet::Views {

// The application's warning alert: a fixed message, the reason as informative text, one "OK"
// button. Window-modal on `parent` and not waited for (a drop's own loop may still run); the
// box deletes itself when answered.
QMessageBox *showWarningAlert(QWidget *parent, const QString &message, const QString &informative);

} // namespace Vorlet::Views
