#pragma once

#include <QMargins>
#include <QString>

class QWidget;

namespace Vorlet::Views {

// A tool window's place and size kept in the settings under its frame name, as the desktop's
// own windows keep theirs: saved whenever it is hidden or closed, restored when it is made.
namespace WindowFrame {

// False when nothing usable is kept (the window then places itself).
bool restore(QWidget *window, const QString &name);
void save(const QWidget *window, const QString &name);

// Moves and, where it must, shrinks the window so that its frame lies within the available area
// of its screen (never below its minimum size). Before the window manager has framed it, the
// frame is taken to be as large as the frames of the application's other windows.
void keepInside(QWidget *window);

// The frame the window manager draws around a window, as far as it is known: that of the last
// window framed, a title bar's worth before any was.
QMargins expectedFrame();

// Every window and dialog of the application is kept inside its screen's available area, its
// frame counted: when it is shown, once the window manager has framed it, and when a screen
// shrinks or goes. Installing it again changes nothing.
void keepEveryWindowInside();

// The window never stays in full screen (asked by the window manager or the program): it goes
// back to the state it had, as a window whose layout is made for a desktop window's size.
void keepOutOfFullScreen(QWidget *window);

} // namespace WindowFrame

} // namespace Vorlet::Views
