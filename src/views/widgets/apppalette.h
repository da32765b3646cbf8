#pragma once

#include <QColor>
#include <QPalette>

class QApplication;

namespace Vorlet::Views {

// The one palette of the application: the desktop's light or dark colours on the Fusion style.
// VORLET_COLOR_SCHEME=dark (or light) forces a scheme, so tests and screenshots can show both.
namespace AppPalette {

enum class Scheme { Light, Dark };

// The scheme in use: the forced one, else dark when the desktop's window colour is dark.
Scheme scheme();
bool isDark();
// Sets the style and palette of the application; call once after the application is made.
void apply(QApplication &app);
// The palette of a scheme.
QPalette palette(Scheme scheme);
// Colours the views share beyond the palette.
QColor secondaryText();   // captions and hints
QColor border();          // thin outlines of floating bars and cards
QColor textBackground();  // behind the main content
QColor errorText();       // a short sentence that says what is wrong

} // namespace AppPalette

} // namespace Vorlet::Views
