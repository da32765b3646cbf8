#pragma once

#include <QString>

#include <optional>

namespace Vorlet::Writer {

// What the editor does after Return ended a line of a Markdown list: the marker that starts
// the new line, or the end of the list (the ended line emptied). Plain lines give nothing.
namespace ListContinuation {

struct Edit
{
    bool emptyEndedLine = false; // the ended line's characters are removed
    QString insertion;           // goes in at the start of the new line
    friend bool operator==(const Edit &, const Edit &) = default;
};

// `endedLine` is the line Return ended, without its line break.
std::optional<Edit> afterReturn(const QString &endedLine);

} // namespace ListContinuation

} // namespace Vorlet::Writer
