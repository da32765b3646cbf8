/*
 * Gets readable text out of HTML, shortens text and checks markup for a given picture. Text
 * extraction walks a parsed HtmlTree recursively, padding block elements with spaces that a final
 * whitespace collapse reduces to single ones. The picture check builds no tree: it runs a pattern
 * over the raw markup, so the parser's budget does not apply to it.
 */
#include "htmltext.h"

#include "htmltree.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <gumbo.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Render {

static bool separatesText(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_BR: case GUMBO_TAG_P: case GUMBO_TAG_DIV: case GUMBO_TAG_LI: case GUMBO_TAG_UL:
    case GUMBO_TAG_OL: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4:
    case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_PRE: case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_TABLE: case GUMBO_TAG_TR: case GUMBO_TAG_TD: case GUMBO_TAG_TH: case GUMBO_TAG_HR:
    case GUMBO_TAG_SECTION: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_DL: case GUMBO_TAG_DT: case GUMBO_TAG_DD: case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_IFRAME:
        return true;
    default:
        return false;
    }
}

static void collectText(const GumboNode *node, QString &out)
{
    switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_CDATA:
    case GUMBO_NODE_WHITESPACE:
        out += QString::fromUtf8(node->v.text.text);
        return;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
    case GUMBO_NODE_DOCUMENT: {
        const GumboVector *children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else {
            const GumboTag tag = node->v.element.tag;
            // The head is dropped whole as well, so a page's title does not end up in its text.
            if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_HEAD)
                return;
            if (separatesText(tag))
                out += u' ';
            children = &node->v.element.children;
        }
        for (unsigned int i = 0; i < children->length; ++i)
            collectText(static_cast<const GumboNode *>(children->data[i]), out);
        // The type is tested first because `v` is a union: a document node has no element tag to
        // read.
        if (node->type != GUMBO_NODE_DOCUMENT && separatesText(node->v.element.tag))
            out += u' ';
        return;
    }
    case GUMBO_NODE_COMMENT:
        return;
    }
}

std::optional<QString> htmlDocumentText(const QString &html)
{
    const std::unique_ptr<HtmlTree> tree = HtmlTree::parse(html.toUtf8());
    if (!tree)
        return std::nullopt;
    QString text;
    collectText(tree->document(), text);
    return text.simplified();
}

QString truncatedByGraphemes(const QString &text, qsizetype limit)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype next = graphemes.toNextBoundary();
        if (next < 0)
            break;
        // Tested once a further cluster is known to exist, so with a limit of 3 "abc" comes back
        // whole and "abcd" gives "abc...".
        if (count == limit)
            return text.left(position) + u"..."_s;
        ++count;
        position = next;
    }
    return text;
}

bool htmlShowsPicture(const QString &html, const QString &fileName)
{
    // A source such as "#top" is cut down to an empty path below, which would equal an empty name.
    if (fileName.isEmpty())
        return false;
    static const QRegularExpression image(uR"re(<img\b[^>]*?\bsrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+)))re"_s,
                                          QRegularExpression::CaseInsensitiveOption);
    for (QRegularExpressionMatchIterator found = image.globalMatch(html); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        // One of the three quoting styles matches and the other groups are empty, so joining them
        // gives the source. "&amp;" is undone last, so that "&amp;lt;" ends as "&lt;" and not as
        // "<".
        QString source = match.captured(1) + match.captured(2) + match.captured(3);
        // The few entities an attribute written by Markdown or a picture's markup holds.
        source.replace(u"&quot;"_s, u"\""_s).replace(u"&#39;"_s, u"'"_s).replace(u"&lt;"_s, u"<"_s)
            .replace(u"&gt;"_s, u">"_s).replace(u"&amp;"_s, u"&"_s);
        // Cut before the percent-escapes are undone, so that an escaped mark stays in the name:
        // "a%23b.png?x=1" becomes "a%23b.png", then "a#b.png".
        source = source.section(u'#', 0, 0).section(u'?', 0, 0);
        QString path = QUrl::fromPercentEncoding(source.trimmed().toUtf8());
        if (path.startsWith(u"./"_s))
            path.remove(0, 2);
        if (path == fileName)
            return true;
    }
    return false;
}

} // namespace Vorlet::Render
