#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <chrono>
#include <memory>

struct GumboInternalNode;
struct GumboInternalOutput;

namespace Vorlet::Render {

// An HTML text parsed by gumbo (Debian's 0.10.1) within bounds. HTML comes from other people's
// pages and feeds, and gumbo left to itself is not linear: by default it records every parse
// error with a copy of the open elements (20,000 unclosed <div> took 3 GB), every start tag
// looks through all open elements (unclosed elements cost time in the square of their number),
// and misnested formatting elements are made again for every block. Here no error is recorded,
// every allocation of the parse is counted against a memory budget and looks at a deadline,
// and a tree deeper than maxDepth is refused; a parse over any of them gives nothing.
class HtmlTree final
{
    Q_DISABLE_COPY_MOVE(HtmlTree)
public:
    struct Budget
    {
        qint64 maxBytes = 0;               // gumbo's memory, all allocations alive at once
        std::chrono::milliseconds maxTime{0}; // processor time of the parsing thread
        int maxDepth = 0;                  // elements inside elements
    };
    // Memory of baseBytes plus bytesPerInputByte times the text, time of baseTime plus one
    // millisecond for every bytesPerMillisecond of text: several times what gumbo needs
    // for ordinary pages of any size.
    static constexpr qint64 baseBytes = 16 * 1024 * 1024;
    static constexpr qint64 bytesPerInputByte = 48;
    static constexpr std::chrono::milliseconds baseTime{1000};
    static constexpr qint64 bytesPerMillisecond = 5'000;
    static constexpr int maxDepth = 1024;
    static Budget budgetFor(qsizetype textBytes);

    // Nothing when the parse goes over its budget.
    static std::unique_ptr<HtmlTree> parse(QByteArray utf8);
    static std::unique_ptr<HtmlTree> parse(QByteArray utf8, const Budget &budget);
    ~HtmlTree();

    const GumboInternalOutput &output() const { return *m_output; }
    const GumboInternalNode *document() const;
    const GumboInternalNode *root() const;
    // The most memory the parse held at once.
    qint64 peakBytes() const;

    struct Arena; // the blocks of one parse and its budget

private:
    HtmlTree();
    std::unique_ptr<Arena> m_arena;
    QByteArray m_utf8; // the tree points into it
    GumboInternalOutput *m_output = nullptr;
};

} // namespace Vorlet::Render
