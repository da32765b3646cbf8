#pragma once

#include <QFont>
#include <QStringList>

namespace Vorlet::Views {

// `text` broken into at most `maxLines` lines of `width`: at word boundaries where it can, inside
// a word where a word is longer than a line; the last line holds the rest, cut short with an
// ellipsis when it does not fit.
QStringList textLines(const QString &text, const QFont &font, qreal width, int maxLines);

} // namespace Vorlet::Views
