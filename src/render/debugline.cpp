/*
 * Writes the text as UTF-8 with a newline through PrintGathering.
 */
#include "debugline.h"

#include <platform/printgathering.h>

namespace Vorlet::Render {

void debugLine(const QString &text)
{
    PrintGathering::print(text.toUtf8() + '\n');
}

} // namespace Vorlet::Render
