#include "debugline.h"

#include <cstdio>

namespace Vorlet::Render {

void debugLine(const QString &text)
{
    const QByteArray line = text.toUtf8() + '\n';
    // One write per line, so lines of renders on several threads do not interleave.
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace Vorlet::Render
