/*
 * Counts the gatherings open on the calling thread and buffers its printed lines while that count
 * is above zero; both are thread-local, so they need no lock.
 */
#include "printgathering.h"

#include <cstdio>

namespace Vorlet {

namespace {

struct Gathered
{
    int depth = 0;
    QByteArray lines;
};

Gathered &gathered()
{
    thread_local Gathered state;
    return state;
}

void writeOut(const QByteArray &lines)
{
    if (lines.isEmpty())
        return;
    // One call, so that lines of several threads do not interleave.
    std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
    std::fflush(stdout);
}

} // namespace

PrintGathering::PrintGathering()
{
    ++gathered().depth;
}

PrintGathering::~PrintGathering()
{
    Gathered &state = gathered();
    // With two nested, the inner end takes the count from 2 to 1 and leaves the lines to the
    // outer.
    if (--state.depth > 0)
        return;
    writeOut(state.lines);
    state.lines.clear();
}

void PrintGathering::print(const QByteArray &lines)
{
    Gathered &state = gathered();
    if (state.depth > 0)
        state.lines.append(lines);
    else
        writeOut(lines);
}

} // namespace Vorlet
