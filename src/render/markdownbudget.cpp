#include "markdownbudget.h"

#include <algorithm>

namespace Vorlet::Render {

// Characters that may open or close an inline node (emphasis, links, images, code, raw HTML,
// entities, escapes, strikethrough) or a block quote.
static bool isInlineMark(char c)
{
    switch (c) {
    case '*': case '_': case '~': case '[': case ']': case '!': case '<': case '>': case '&':
    case '`': case '\\':
        return true;
    default:
        return false;
    }
}

// The list item marks at the start of a line ("- ", "* ", "+ ", "1. ", "1) "), each of which
// may open a list, an item and its paragraph, however deep.
static qint64 listMarks(QByteArrayView line)
{
    qint64 marks = 0;
    qsizetype i = 0;
    const auto spaceAt = [&](qsizetype at) { return at >= line.size() || line[at] == ' ' || line[at] == '\t'; };
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '>') {
            ++i;
        } else if ((line[i] == '-' || line[i] == '*' || line[i] == '+') && spaceAt(i + 1)) {
            ++marks;
            i += 1;
        } else if (line[i] >= '0' && line[i] <= '9') {
            qsizetype j = i;
            while (j < line.size() && j - i < 9 && line[j] >= '0' && line[j] <= '9')
                ++j;
            if (j < line.size() && (line[j] == '.' || line[j] == ')') && spaceAt(j + 1)) {
                ++marks;
                i = j + 1;
            } else {
                break;
            }
        } else {
            break;
        }
    }
    return marks;
}

// Leading spaces, tabs and block quote marks left out.
static QByteArrayView content(QByteArrayView line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '>'))
        ++i;
    return line.sliced(i);
}

static bool isBlank(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return uchar(c) <= ' '; });
}

// Hyphens, colons, pipes and white space, with at least one hyphen: a line that may be a
// table's delimiter row (white space taken widely, so none is missed).
static bool mayBeDelimiterRow(QByteArrayView text)
{
    bool hyphen = false;
    for (const char c : text) {
        if (c == '-')
            hyphen = true;
        else if (c != '|' && c != ':' && uchar(c) > ' ')
            return false;
    }
    return hyphen;
}

static qint64 countOf(QByteArrayView text, QByteArrayView what)
{
    qint64 count = 0;
    for (qsizetype at = text.indexOf(what); at >= 0; at = text.indexOf(what, at + what.size()))
        ++count;
    return count;
}

MarkdownBudget MarkdownBudget::measure(QByteArrayView utf8)
{
    MarkdownBudget budget;
    bool previousBlank = true;
    bool inTable = false;
    qint64 columns = 0;        // of the table being read
    qint64 paragraphPipes = 0; // since the last blank line
    qint64 paragraphAts = 0;    // "@" signs since the last blank line
    qint64 paragraphLength = 0;
    qint64 paragraphOpenings = 0; // "[" since the last blank line
    qint64 paragraphClosings = 0; // "]"
    qsizetype start = 0;
    while (start <= utf8.size()) {
        qsizetype end = utf8.indexOf('\n', start);
        if (end < 0)
            end = utf8.size();
        const QByteArrayView line = utf8.sliced(start, end - start);
        start = end + 1;

        const QByteArrayView text = content(line);
        const bool blank = isBlank(text);
        // A link found by the autolink extension makes a link, its text and its address.
        budget.nodes += 1 + 3 * (countOf(line, "www.") + countOf(line, "://"))
                        + 2 * std::count(line.begin(), line.end(), '@');
        budget.nodes += std::count_if(line.begin(), line.end(), isInlineMark) + 3 * listMarks(line);
        // The email autolink scan goes over the rest of a paragraph's text at every "@".
        // A closing bracket looks back over the openings of its paragraph that are still open.
        if (blank) {
            budget.autolinkWork += paragraphAts * paragraphLength;
            budget.bracketWork += paragraphOpenings * paragraphClosings;
            paragraphAts = paragraphLength = paragraphOpenings = paragraphClosings = 0;
        } else {
            paragraphAts += std::count(line.begin(), line.end(), '@');
            paragraphLength += line.size() + 1;
            paragraphOpenings += std::count(line.begin(), line.end(), '[');
            paragraphClosings += std::count(line.begin(), line.end(), ']');
        }

        const qint64 pipes = std::count(line.begin(), line.end(), '|');
        if (blank) {
            inTable = false;
            paragraphPipes = 0;
        } else if (!previousBlank && mayBeDelimiterRow(text)) {
            // A header row may be read from the whole paragraph above, on every such line.
            columns = std::max(inTable ? columns : 0, pipes + 1);
            const qint64 header = std::max(columns, paragraphPipes + 1);
            budget.tableCells += header + columns;
            budget.tableWork += header * header + columns * columns;
            inTable = true;
        } else if (inTable) {
            const qint64 cells = std::max(columns, pipes + 1);
            budget.tableCells += cells;
            budget.tableWork += cells * cells;
        }
        paragraphPipes += blank ? 0 : pipes;
        previousBlank = blank;
    }
    budget.autolinkWork += paragraphAts * paragraphLength;
    budget.bracketWork += paragraphOpenings * paragraphClosings;
    budget.tables = budget.tableCells <= maxTableCells && budget.tableWork <= maxTableWork;
    if (budget.tables)
        budget.nodes += budget.tableCells;
    budget.autolinks = budget.autolinkWork <= maxAutolinkWork;
    return budget;
}

} // namespace Vorlet::Render
