#pragma once

#include <QString>

namespace Vorlet {

// Writes `text` to standard output in the debug form the program's progress lines use: in
// double quotes, with \ " line breaks and other control characters escaped, then a line break.
void debugPrint(const QString &text);

} // namespace Vorlet
