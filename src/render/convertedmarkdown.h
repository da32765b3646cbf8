#pragma once

#include "md2html.h"

#include <QString>

#include <optional>

namespace Vorlet::Render {

// md2html() of the texts of the articles a build converts, kept for the life of the program:
// a rebuild converts again only the texts that changed since the last build, and the page of an
// article shows the conversion its record was given. An entry is found by the whole text and
// its source, never by a digest alone. Bounded like the memo of image sources; safe to call from
// several threads at once.
[[nodiscard]] std::optional<QString> convertedMarkdown(const QString &markdown, MarkdownSource source);

} // namespace Vorlet::Render
