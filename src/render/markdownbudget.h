#pragma once

#include <QByteArrayView>
#include <QtGlobal>

namespace Vorlet::Render {

// What a Markdown text would cost the Markdown library, measured before it is parsed. Text
// comes from other people's sites and from backups, and Debian's cmark-gfm (0.29.0.gfm.6)
// pads every short table row to the header's width, takes time in the square of a table
// row's cells and, for email autolinks, in a paragraph's "@" signs times its length, and spends a
// few hundred bytes on every node; closing brackets look back over the open ones of their
// paragraph. The estimate errs on the high side: a table or autolink
// that would cost too much makes that extension stay off (the text shows as written), and a
// text that would make too many nodes is not rendered at all.
struct MarkdownBudget
{
    static constexpr qint64 maxTableCells = 100'000;    // cells, padding included
    static constexpr qint64 maxTableWork = 10'000'000;  // sum of the squares of rows' cells
    static constexpr qint64 maxAutolinkWork = 10'000'000; // a paragraph's "@" signs times its length
    static constexpr qint64 maxNodes = 250'000;
    static constexpr qint64 maxBracketWork = 100'000'000; // a paragraph's "[" times its "]"

    bool tables = true;    // the table extension may be used
    bool autolinks = true; // the autolink extension may be used
    qint64 nodes = 0;      // the nodes the parse would make, at most
    qint64 tableCells = 0;
    qint64 tableWork = 0;
    qint64 autolinkWork = 0;
    qint64 bracketWork = 0;

    bool tooComplex() const { return nodes > maxNodes || bracketWork > maxBracketWork; }

    static MarkdownBudget measure(QByteArrayView utf8);
};

} // namespace Vorlet::Render
