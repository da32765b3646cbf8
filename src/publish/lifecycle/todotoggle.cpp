#include "todotoggle.h"

#include <render/md2html.h>

#include <QByteArray>
#include <QStringList>

#include <optional>

using namespace Qt::StringLiterals;

namespace Vorlet::Publish {

// The item's number: the last dash-separated piece as a decimal integer ("+" allowed).
static std::optional<long long> itemNumber(const QString &itemId)
{
    const QStringList pieces = itemId.split(u'-', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    QString piece = pieces.last();
    if (piece.startsWith(u'+'))
        piece.remove(0, 1);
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

ToDoToggle toggleToDoItem(const QString &content, const QString &itemId)
{
    const std::optional<long long> number = itemNumber(itemId);
    if (!number)
        return {};
    QByteArray markdown = content.toUtf8();
    // Numbered exactly as the article page numbers its boxes.
    const QList<Render::SourcePosition> items = Render::taskItemPositions(content);
    if (*number < 1 || *number > items.size())
        return {ToDoToggle::Outcome::NotFound, {}};
    const Render::SourcePosition item = items.at(qsizetype(*number - 1));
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
        markdown[at + 1] = mark == ' ' ? 'x' : ' ';
        return {ToDoToggle::Outcome::Toggled, QString::fromUtf8(markdown)};
    }
    return {ToDoToggle::Outcome::NotFound, {}};
}

} // namespace Vorlet::Publish
