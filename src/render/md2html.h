#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace Vorlet::Render {

// Whose writing a Markdown text is. Raw HTML, embedded video players and links of any scheme
// pass only for the user's own writing; text from other people's sites is rendered with raw
// HTML left out and unsafe links emptied, so it cannot bring scripts into the app's web views.
enum class MarkdownSource {
    Own,
    Others,
};

// The program's one Markdown-to-HTML conversion (GitHub-flavoured, footnotes, soft breaks as
// hard breaks). For the user's own writing, video links become embedded players first. Gives
// nothing when the Markdown library fails. Safe to call from several threads at once.
[[nodiscard]] std::optional<QString> md2html(const QString &markdown,
                                             MarkdownSource source = MarkdownSource::Own);

// A site's "about" as its pages show it: converted by md2html(), or unchanged when that fails.
[[nodiscard]] QString descriptionHtml(const QString &about);

// Where a Markdown element starts in its source: 1-based line and column (in UTF-8 bytes).
struct SourcePosition
{
    int line = 0;
    int column = 0;
};

// The task-list items of the page that md2html() makes of `markdown`, in the order the page
// shows their boxes (footnote definitions last), each with where it starts in `markdown`.
[[nodiscard]] QList<SourcePosition> taskItemPositions(const QString &markdown,
                                                      MarkdownSource source = MarkdownSource::Own);

// The words of a Markdown text as a reader sees them, without the markup: no emphasis marks,
// code fences, link addresses, raw HTML or pictures; paragraphs apart by a blank line, list
// items and table rows by a line break. Nothing when the Markdown library fails.
[[nodiscard]] std::optional<QString> plainText(const QString &markdown);

// The task-list boxes of HTML that the Markdown library wrote, each given a name that says
// whether its task is done.
[[nodiscard]] QString namedTaskBoxes(QString html);

// The embedded player markup put in place of a video link.
QString videoEmbedMarkup(const QString &videoId);

} // namespace Vorlet::Render
