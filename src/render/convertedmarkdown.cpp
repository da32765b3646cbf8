/*
 * Looks a text up in a shared memo and converts it with md2html() only when it is not there.
 */
#include "convertedmarkdown.h"

#include "generations.h"

#include <QMutex>

#include <utility>

namespace Vorlet::Render {

namespace {

using Key = std::pair<QString, int>; // the text and its MarkdownSource

// Characters of text held, Markdown and HTML.
constexpr qsizetype MaxCost = 32 << 20;

struct Memo
{
    QMutex mutex;
    Generations<Key, QString> texts{MaxCost};
};

Memo &memo()
{
    static Memo shared;
    return shared;
}

} // namespace

std::optional<QString> convertedMarkdown(const QString &markdown, MarkdownSource source)
{
    const Key key{markdown, int(source)};
    {
        const QMutexLocker lock(&memo().mutex);
        if (std::optional<QString> known = memo().texts.find(key))
            return known;
    }
    // Converted without the lock, so other threads need not wait. Two may convert the same text at
    // once; keep() then ignores the second result. A failed conversion is not kept and is tried
    // again next time.
    std::optional<QString> html = md2html(markdown, source);
    if (html) {
        const QMutexLocker lock(&memo().mutex);
        memo().texts.keep(key, *html, markdown.size() + html->size() + 64);
    }
    return html;
}

} // namespace Vorlet::Render
