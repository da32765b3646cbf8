#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace Vorlet::Render {

// Parses `html` as a whole HTML document, lets `rewriteSource` change the "src" of each "img"
// element in document order (it gets the old source, "" when absent, and gives the new one or
// nothing to leave it), and gives the inner HTML of the document's body as the HTML
// serialisation algorithm writes it. Gives nothing when the document has no body.
[[nodiscard]] std::optional<QString>
rewriteImageSources(const QString &html,
                    const std::function<std::optional<QString>(const QString &)> &rewriteSource);

} // namespace Vorlet::Render
