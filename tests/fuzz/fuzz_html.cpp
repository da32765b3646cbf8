// Web pages of other people's sites: parsed within bounds, their title, text and the elements
// the followed-site reader looks for; the text of HTML the pages of posts carry; and the
// selectors themselves.
#include "fuzzing.h"

#include <following/cssselector.h>
#include <following/htmldocument.h>
#include <render/htmltext.h>

using namespace Vorlet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = Fuzzing::bytes(data, size);
    const QString html = QString::fromUtf8(input);
    if (const Following::HtmlPage page = Following::HtmlDocument::parse(html)) {
        (void)page->title();
        (void)page->text();
        for (const QString &selector : {QStringLiteral("link[rel=alternate]"), QStringLiteral("meta[property='og:image']"),
                                        QStringLiteral("link[sizes]"), QStringLiteral("*")}) {
            if (const auto found = page->select(selector)) {
                for (const Following::HtmlElement &element : *found) {
                    (void)element.tagName();
                    (void)element.attribute(QStringLiteral("href"));
                }
            }
        }
    }
    (void)Render::htmlDocumentText(html);
    (void)Render::htmlShowsPicture(html, QStringLiteral("picture.png"));
    (void)Following::CssSelector::parse(html.left(128));
    return 0;
}
