#pragma once

#include <QString>

#include <functional>

namespace Vorlet::Publish {

// Progress and quiet failures of publishing and the outside services are printed to standard
// output, one line each, as a quoted string with escapes. A test may route the lines to a sink
// of its own to check them; an empty sink restores printing.
void printDebugLine(const QString &text);
void setDebugLineSink(std::function<void(const QString &)> sink);

} // namespace Vorlet::Publish
