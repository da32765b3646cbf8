#pragma once

#include <QtGlobal>

namespace Vorlet::Templating {

// Bounds that end a render with a LimitExceeded error instead of a crash or a hang, whatever
// a downloaded template does.
struct RenderLimits
{
    int maxDepth = 32;                       // templates nested by include and extends
    qint64 maxLoopTurns = 10'000'000;        // `for` turns of one render, all loops together
    qsizetype maxOutputLength = 256 << 20;   // characters of one render's output
};

} // namespace Vorlet::Templating
