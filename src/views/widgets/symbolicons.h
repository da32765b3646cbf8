#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace Vorlet::Views {

// The icons the views name by their system symbol names ("doc.on.doc", "globe", ...): a few
// drawn for the program, the others looked up through one table in the desktop's icon theme
// (Adwaita when the desktop names none), all
// drawn in the palette's text colour, so a symbolic icon stays visible on a dark palette.
namespace SymbolIcons {

// The freedesktop icon name that stands for the symbol; empty for a symbol not in the table.
QString themeName(const QString &symbol);
// Makes the desktop's icon theme the one QIcon::fromTheme() looks in (Adwaita where the
// desktop names none).
void useDesktopTheme();
// The icon, tinted with `color` (the palette's button text when invalid). A symbol whose icon
// cannot be found gives a null icon.
QIcon icon(const QString &symbol, const QColor &color = {});

} // namespace SymbolIcons

} // namespace Vorlet::Views
