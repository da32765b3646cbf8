// Markdown, the user's own and other people's: converted, with the task items found in it.
// Text from others never brings a script element or a script link into the page.
#include "fuzzing.h"

#include <render/md2html.h>

using namespace Vorlet::Render;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString markdown = QString::fromUtf8(Fuzzing::bytes(data, size));
    (void)md2html(markdown, MarkdownSource::Own);
    if (const auto html = md2html(markdown, MarkdownSource::Others)) {
        Fuzzing::require(!html->contains(QStringLiteral("<script"), Qt::CaseInsensitive), "a script element from others' text");
        Fuzzing::require(!html->contains(QStringLiteral("href=\"javascript:"), Qt::CaseInsensitive), "a script link from others' text");
    }
    (void)taskItemPositions(markdown, MarkdownSource::Own);
    return 0;
}
