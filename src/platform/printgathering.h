#pragma once

#include <QByteArray>

namespace Vorlet {

// While one lives on a thread, the lines that thread prints to standard output are kept and
// written together when the outermost one ends: a long piece of work that reports each step
// costs one write instead of one for every line, and its lines stay together.
class PrintGathering final
{
    Q_DISABLE_COPY_MOVE(PrintGathering)
public:
    PrintGathering();
    ~PrintGathering();

    // Writes finished lines (each with its line break) to standard output at once, or keeps
    // them for the gathering open on this thread.
    static void print(const QByteArray &lines);
};

} // namespace Vorlet
