#pragma once

#include <QString>

#include <optional>

namespace Vorlet::Render {

// The readable text of an HTML document, as a summary shows it: the text of every text node
// in document order (script and style content left out), with a space at each block element
// and line break, every run of whitespace made one space, trimmed. Nothing when the parser
// gives no document.
[[nodiscard]] std::optional<QString> htmlDocumentText(const QString &html);

// The first `limit` user-perceived characters (grapheme clusters) of `text` followed by
// "...", or `text` itself when it has no more than `limit` of them.
[[nodiscard]] QString truncatedByGraphemes(const QString &text, qsizetype limit);

// Whether the HTML shows the picture `fileName` of its own folder: an <img> whose source, read
// as a path (entities and percent-escapes undone), is that file name. False for an empty name.
[[nodiscard]] bool htmlShowsPicture(const QString &html, const QString &fileName);

} // namespace Vorlet::Render
