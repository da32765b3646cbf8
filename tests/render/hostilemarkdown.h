#pragma once

#include <QByteArray>
#include <QList>

namespace Vorlet::Render::Testing {

// Markdown written to cost the Markdown library as much as a text of its size can: wide and
// padded tables, runs of one inline mark, deep quotes, many lines. Shared by the Markdown test
// and the Markdown benchmark.
struct HostileMarkdown
{
    const char *name;
    QByteArray text;
};

inline QByteArray repeated(const QByteArray &piece, qsizetype size)
{
    return piece.repeated(qMax<qsizetype>(1, size / piece.size()));
}

// Tables of the given width: a header row, the delimiter row and `rows` one-cell rows.
inline QByteArray paddedTable(int columns, int rows)
{
    return QByteArray("|a").repeated(columns) + "|\n" + QByteArray("|-").repeated(columns) + "|\n"
           + QByteArray("a\n").repeated(rows);
}

inline QList<HostileMarkdown> hostileMarkdown(qsizetype size)
{
    return {
        {"padded-table-14k", paddedTable(1000, 5000)},
        {"padded-table-70k", paddedTable(5000, 25000)},
        {"wide-table", paddedTable(int(size / 4), 0)},
        {"wide-row", "|a|\n|-|\n" + repeated("|", size)},
        {"full-table", "|a|b|c|d|e|f|g|h|i|j|\n|-|-|-|-|-|-|-|-|-|-|\n"
                           + repeated("|a|b|c|d|e|f|g|h|i|j|\n", size)},
        {"delimiter-lines", repeated("|\n-\n", size)},
        {"email-word", repeated("a@", size)},
        {"brackets", repeated("[", size)},
        {"image-brackets", repeated("![", size)},
        {"link-openings", repeated("[a](", size)},
        {"images-around-links", repeated("![[]()", size)},
        {"angle-emails", repeated("<a@b.c", size)},
        {"nested-list-items", repeated("- - - - a\n", size)},
        {"ordered-list-items", repeated("1. 2) a\n", size)},
        {"emphasis", repeated("*a", size)},
        {"emphasis-mixed", repeated("*_", size)},
        {"emphasis-closing", repeated("a**", size)},
        {"strikethrough", repeated("~a", size)},
        {"quotes", repeated(">", size - 1) + "a"},
        {"entities", repeated("&#", size)},
        {"html-openings", repeated("<a", size)},
        {"backticks", repeated("`a", size)},
        {"web-links", repeated("www.a ", size)},
        {"email-links", repeated("a@b.co ", size)},
        {"email-paragraphs", repeated("a@b.co\n\n", size)},
        {"address-links", repeated("http://a.b ", size)},
        {"list-items", repeated("- a\n", size)},
        {"task-items", repeated("- [ ] a\n", size)},
        {"lines", repeated("a\n", size)},
        {"footnotes", repeated("[^a]", size) + "\n\n[^a]: x\n"},
        {"headings", repeated("# a\n", size)},
    };
}

} // namespace Vorlet::Render::Testing
