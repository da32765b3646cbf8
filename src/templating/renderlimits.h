#pragma once

#include <QtGlobal>

namespace Vorlet::Templating {

// Bounds that end a render with a LimitExceeded error instead of a crash or a hang, whatever
// a downloaded template does.
struct RenderLimits
{
    int maxDepth = 32;                       // templates nested by include and extends
    qint64 maxSteps = 10'000'000;            // `for` turns, includes and block.super of one render
    qsizetype maxOutputLength = 256 << 20;   // characters of one render's output
};

} // namespace Vorlet::Templating
