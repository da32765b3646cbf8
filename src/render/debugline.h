#pragma once

#include <QString>

namespace Vorlet::Render {

// Rendering reports its progress and problems as plain lines on standard output.
void debugLine(const QString &text);

} // namespace Vorlet::Render
