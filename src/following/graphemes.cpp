/*
 * Finds grapheme boundaries with QTextBoundaryFinder, so that counting and cutting never split a
 * character made of several code units.
 */
#include "graphemes.h"

#include <QTextBoundaryFinder>

namespace Vorlet::Following::Graphemes {

// The code-unit offset after the first `n` characters, or the length when there are fewer.
static qsizetype offsetAfter(QStringView text, qsizetype n)
{
    if (n <= 0)
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype position = 0;
    for (qsizetype i = 0; i < n; ++i) {
        position = finder.toNextBoundary();
        // The finder gives -1 past the end: "ab" with n = 3 steps 1, 2, -1 and returns 2, the
        // length.
        if (position < 0)
            return text.size();
    }
    return position;
}

qsizetype count(QStringView text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

QString prefix(const QString &text, qsizetype n)
{
    return text.left(offsetAfter(text, n));
}

QString dropped(const QString &text, qsizetype n)
{
    return text.mid(offsetAfter(text, n));
}

} // namespace Vorlet::Following::Graphemes
