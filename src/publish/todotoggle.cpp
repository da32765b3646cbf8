/*
 * Flips one task-list checkbox in Markdown text, chosen by the number at the end of an item id.
 * The text is parsed with cmark-gfm only to find where each task item starts; the change itself is
 * one byte in the UTF-8 source, so the formatting around it stays as written. Numbers count task
 * items from 1 in document order, nested ones included and plain list items left out. The parser's
 * positions count bytes, which is why the search runs on the byte array and not on the QString.
 */
#include "todotoggle.h"

#include <QByteArray>
#include <QStringList>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstring>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace Vorlet::Publish {

// The item's number: the last dash-separated piece as a decimal integer ("+" allowed).
static std::optional<long long> itemNumber(const QString &itemId)
{
    // Empty pieces are skipped, so a minus sign reads as one more dash: "item--3" gives 3, not -3.
    const QStringList pieces = itemId.split(u'-', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    QString piece = pieces.last();
    if (piece.startsWith(u'+'))
        piece.remove(0, 1);
    // toLongLong() accepts a sign itself, so a second one has to be refused here: "+3" gives 3,
    // "++3" gives nothing.
    if (piece.isEmpty() || piece.startsWith(u'-') || piece.startsWith(u'+'))
        return std::nullopt;
    bool ok = false;
    const long long number = piece.toLongLong(&ok, 10);
    return ok ? std::optional<long long>(number) : std::nullopt;
}

// The byte offset where line `line` (1-based, as the parser counts: LF, CR LF or CR end one) starts.
static qsizetype lineStart(const QByteArray &text, int line)
{
    qsizetype at = 0;
    for (int current = 1; current < line; ++current) {
        while (at < text.size() && text[at] != '\n' && text[at] != '\r')
            ++at;
        if (at >= text.size())
            return -1;
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
            ++at;
        ++at;
    }
    return at;
}

struct TaskItem
{
    int line;
    int column;
};

// The task-list items in document order, with where each one starts.
static QList<TaskItem> taskItems(const QByteArray &markdown)
{
    // The extensions must be registered before the lookup below can find "tasklist". Without it
    // attached, "[ ]" is plain text to the parser and the list stays empty.
    cmark_gfm_core_extensions_ensure_registered();
    std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(cmark_parser_new(CMARK_OPT_DEFAULT),
                                                                       &cmark_parser_free);
    if (cmark_syntax_extension *tasklist = cmark_find_syntax_extension("tasklist"))
        cmark_parser_attach_syntax_extension(parser.get(), tasklist);
    cmark_parser_feed(parser.get(), markdown.constData(), size_t(markdown.size()));
    std::unique_ptr<cmark_node, decltype(&cmark_node_free)> document(cmark_parser_finish(parser.get()),
                                                                     &cmark_node_free);
    QList<TaskItem> items;
    std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> iter(cmark_iter_new(document.get()),
                                                                 &cmark_iter_free);
    cmark_event_type event;
    while ((event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
        cmark_node *node = cmark_iter_get_node(iter.get());
        // The iterator reports an item on entering and again on leaving; taking the entry alone
        // gives each item one number, a parent before its children.
        if (event != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_ITEM)
            continue;
        // A task item keeps the node type of a plain list item; only the type string tells them
        // apart.
        const char *type = cmark_node_get_type_string(node);
        if (type && std::strcmp(type, "tasklist") == 0)
            items.append({cmark_node_get_start_line(node), cmark_node_get_start_column(node)});
    }
    return items;
}

ToDoToggle toggleToDoItem(const QString &content, const QString &itemId)
{
    const std::optional<long long> number = itemNumber(itemId);
    if (!number)
        return {};
    QByteArray markdown = content.toUtf8();
    const QList<TaskItem> items = taskItems(markdown);
    // The range is checked on the long long, before it is turned into an index: number 1 is index
    // 0, and 0 or a number past the last item ends as NotFound.
    if (*number < 1 || *number > items.size())
        return {ToDoToggle::Outcome::NotFound, {}};
    const TaskItem item = items.at(qsizetype(*number - 1));
    const qsizetype start = lineStart(markdown, item.line);
    if (start < 0)
        return {ToDoToggle::Outcome::NotFound, {}};
    // The box is the first "[ ]", "[x]" or "[X]" after the item's bullet on its line.
    for (qsizetype at = start + qMax(0, item.column - 1); at + 2 < markdown.size(); ++at) {
        const char c = markdown[at];
        if (c == '\n' || c == '\r')
            break;
        if (c != '[' || markdown[at + 2] != ']')
            continue;
        const char mark = markdown[at + 1];
        if (mark != ' ' && mark != 'x' && mark != 'X')
            continue;
        // The mark is ASCII, so swapping one byte keeps the UTF-8 valid and the length unchanged.
        // In "- [ ] tea" at the start of the text the bracket is byte 2 and byte 3 becomes "x". A
        // capital "X" is cleared like a small one, but a box that is ticked always gets the small
        // one.
        markdown[at + 1] = mark == ' ' ? 'x' : ' ';
        return {ToDoToggle::Outcome::Toggled, QString::fromUtf8(markdown)};
    }
    return {ToDoToggle::Outcome::NotFound, {}};
}

} // namespace Vorlet::Publish
