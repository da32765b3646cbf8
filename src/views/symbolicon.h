#pragma once

#include <QIcon>
#include <QString>

namespace Vorlet::Views {

// The icon for a symbol name of the design ("sidebar.left", "folder", ...): the desktop
// theme's icon of the same meaning, drawn in the palette's text colour so it reads in light and
// dark; a style icon when the theme has none.
QIcon symbolIcon(const QString &symbolName);

} // namespace Vorlet::Views
