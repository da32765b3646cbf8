#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace Vorlet::Render {

// The text work behind the template filters, on plain values; the filters themselves only
// check the kinds of what a template hands them (templatefilterextension.h).
namespace TextFilters {

// HTML-significant characters and every code point from 128 up as "&#x<HEX>;", walking the
// text by user-perceived characters.
QString escapeHtml(const QString &text);

// The lengths escapeHtml and escapeJs give, counted without building them.
qint64 escapedHtmlLength(const QString &text);
qint64 escapedJsLength(const QString &text);

// Text safe inside a JavaScript string literal: each listed code point as "\uXXXX".
QString escapeJs(const QString &text);

// "%02d:%02d:%02d" of hours, minutes and seconds.
QString hhmmss(qint64 seconds);

// Image sources of `html` made absolute: prefix + "/" + upper-case id + "/" + old source, for
// every "img" whose source is not already an absolute web address (or inline data). Without a
// prefix and id no source changes, but the body still comes back re-serialised.
QString absoluteImageURL(const QString &html, const std::optional<QString> &prefix,
                         const std::optional<QUuid> &articleId);

} // namespace TextFilters

} // namespace Vorlet::Render
