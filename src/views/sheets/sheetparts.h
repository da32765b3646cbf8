#pragma once

#include <QString>

class QBoxLayout;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace Vorlet::Views::SheetParts {

// A thin horizontal line between the parts of a sheet.
QFrame *divider(QWidget *parent);
// A divider with 6 points of space above and below, as a row of its own.
QWidget *spacedDivider(QWidget *parent);
// A left-aligned caption of a fixed column width.
QLabel *caption(const QString &text, int width, QWidget *parent);
// A single-line field with an empty placeholder; masked for a secret.
QLineEdit *field(const QString &text, QWidget *parent, bool secret = false);
// A footnote line in the secondary colour, wrapping.
QLabel *footnote(const QString &text, QWidget *parent);
// A push button whose label is centred in at least 50 points.
QPushButton *button(const QString &text, QWidget *parent);

} // namespace Vorlet::Views::SheetParts
