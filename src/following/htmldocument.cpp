/*
 * Parses HTML into a Gumbo tree and answers questions about it: elements matching a CSS selector,
 * the title, the readable text and the character an entity name stands for. Two walks do the work,
 * both with an explicit stack: walkElements() hands elements to a visitor, and rawText() gathers
 * text with spaces around blocks. The document owns the tree, while an HtmlElement holds just a
 * node pointer into it, so elements must not be used after their document is gone.
 */
#include "htmldocument.h"

#include "cssselector.h"

#include <platform/poolwork.h>
#include <render/htmltree.h>
#include <store/workerresult.h>

#include <gumbo.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Following {

QString HtmlElement::tagName() const
{
    const GumboElement &element = m_node->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromUtf8(gumbo_normalized_tagname(element.tag));
    // Works on a copy, because gumbo_tag_from_original_text() narrows the piece in place from the
    // whole tag to its name. A tag Gumbo has no constant for, such as <My-Card id="a">, gives
    // "my-card".
    GumboStringPiece piece = element.original_tag;
    if (!piece.data || piece.length == 0)
        return {};
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
}

std::optional<QString> HtmlElement::attributeIfPresent(const QString &name) const
{
    const QByteArray key = name.toLower().toUtf8();
    const GumboAttribute *attribute = gumbo_get_attribute(&m_node->v.element.attributes, key.constData());
    if (!attribute)
        return std::nullopt;
    // An attribute written without a value gives an empty string here, not nullopt; attribute()
    // makes no such difference.
    return QString::fromUtf8(attribute->value);
}

QString HtmlElement::attribute(const QString &name) const
{
    return attributeIfPresent(name).value_or(QString());
}

HtmlDocument::HtmlDocument(std::unique_ptr<Render::HtmlTree> tree)
    : m_tree(std::move(tree))
{
}

HtmlDocument::~HtmlDocument() = default;

const GumboNode *HtmlDocument::document() const
{
    return m_tree->document();
}

std::shared_ptr<const HtmlDocument> HtmlDocument::parse(const QString &html)
{
    std::unique_ptr<Render::HtmlTree> tree = Render::HtmlTree::parse(html.toUtf8());
    if (!tree)
        return nullptr;
    return std::shared_ptr<const HtmlDocument>(new HtmlDocument(std::move(tree)));
}

QCoro::Task<std::shared_ptr<const HtmlDocument>> HtmlDocument::parseOnWorker(QString html)
{
    // The lambda holds its own copy of the string, so the text stays alive for the worker while
    // this coroutine is suspended.
    Store::WorkerResult parsing(PoolWork::run([html] { return parse(html); }));
    std::shared_ptr<const HtmlDocument> document = co_await parsing;
    co_return document;
}

// Walks the tree in document order without recursion (pages may nest deeply).
template<typename Visit>
static void walkElements(const GumboNode *root, Visit visit)
{
    QList<const GumboNode *> stack{root};
    while (!stack.isEmpty()) {
        const GumboNode *node = stack.takeLast();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE
            && node->type != GUMBO_NODE_DOCUMENT)
            continue;
        // A false from the visitor ends the whole walk, not just this branch; title() uses that to
        // stop at the first match.
        if (node->type != GUMBO_NODE_DOCUMENT && !visit(node))
            return;
        const GumboVector &children = node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children
                                                                         : node->v.element.children;
        // Pushed last to first, since takeLast() then yields the first child next and its
        // descendants before its siblings, which is document order.
        for (unsigned int i = children.length; i > 0; --i)
            stack.append(static_cast<const GumboNode *>(children.data[i - 1]));
    }
}

Result<QList<HtmlElement>> HtmlDocument::select(const QString &selectorText) const
{
    const Result<CssSelector> selector = CssSelector::parse(selectorText);
    if (!selector)
        return fail(selector.error());
    QList<HtmlElement> matches;
    walkElements(document(), [&](const GumboNode *node) {
        const HtmlElement element(node);
        // The selector sees one element's tag name and attributes, nothing of its parents or
        // siblings.
        if (selector->matches(element.tagName(),
                              [&](const QString &name) { return element.attributeIfPresent(name); }))
            matches.append(element);
        return true;
    });
    return matches;
}

// Tags whose edges separate words in rawText(). Line breaks and table cells count too, or the text
// of neighbouring cells would run together.
static bool isBlock(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_ADDRESS: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BR: case GUMBO_TAG_DD: case GUMBO_TAG_DIV: case GUMBO_TAG_DL: case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET: case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_FIGURE: case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4:
    case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_HEADER: case GUMBO_TAG_HR: case GUMBO_TAG_LI:
    case GUMBO_TAG_MAIN: case GUMBO_TAG_NAV: case GUMBO_TAG_OL: case GUMBO_TAG_P: case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION: case GUMBO_TAG_TABLE: case GUMBO_TAG_TD: case GUMBO_TAG_TH: case GUMBO_TAG_TR:
    case GUMBO_TAG_UL: case GUMBO_TAG_BODY: case GUMBO_TAG_TITLE:
        return true;
    default:
        return false;
    }
}

static bool givesNoText(GumboTag tag)
{
    return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_TEMPLATE
        || tag == GUMBO_TAG_NOSCRIPT;
}

// The text below `root`, blocks separated by a space, not yet normalised.
static QByteArray rawText(const GumboNode *root)
{
    QByteArray out;
    struct Step
    {
        const GumboNode *node;
        bool closing;
    };
    // A block is visited twice, once to open and once to close, with its children between the two
    // on the stack. That turns a<p>b</p>c into "a b c" instead of "abc".
    QList<Step> stack{{root, false}};
    while (!stack.isEmpty()) {
        const Step step = stack.takeLast();
        const GumboNode *node = step.node;
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            out += node->v.text.text;
            break;
        case GUMBO_NODE_DOCUMENT:
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const bool document = node->type == GUMBO_NODE_DOCUMENT;
            const GumboTag tag = document ? GUMBO_TAG_UNKNOWN : node->v.element.tag;
            // Leaving before the children are pushed drops everything inside a script, style,
            // template or noscript element.
            if (!document && givesNoText(tag))
                break;
            if (!document && isBlock(tag))
                out += ' ';
            if (step.closing)
                break;
            // The closing step goes on before the children, so it comes off after all of them.
            if (!document && isBlock(tag))
                stack.append({node, true});
            const GumboVector &children = document ? node->v.document.children : node->v.element.children;
            for (unsigned int i = children.length; i > 0; --i)
                stack.append({static_cast<const GumboNode *>(children.data[i - 1]), false});
            break;
        }
        default:
            break;
        }
    }
    return out;
}

std::optional<QString> HtmlDocument::title() const
{
    std::optional<QString> title;
    walkElements(document(), [&](const GumboNode *node) {
        if (node->v.element.tag != GUMBO_TAG_TITLE)
            return true;
        // An empty title element gives an empty string; nullopt means that the page has no title
        // element.
        title = QString::fromUtf8(rawText(node)).simplified();
        return false;
    });
    return title;
}

std::optional<QString> HtmlDocument::namedCharacter(const QString &name)
{
    if (name.isEmpty() || name.size() > 32)
        return std::nullopt;
    for (const QChar c : name) {
        // Only ASCII letters and digits may pass, so the name cannot end the reference early or
        // add markup to the parsed snippet. For "eacute" the snippet is "&eacute;" and the result
        // "é".
        if (c.unicode() >= 0x80 || !c.isLetterOrNumber())
            return std::nullopt;
    }
    const std::shared_ptr<const HtmlDocument> document = parse(u'&' + name + u';');
    if (!document)
        return std::nullopt;
    // Block elements around the text give ASCII spaces; the character itself may be a space of
    // another kind.
    QString text = QString::fromUtf8(rawText(document->document()));
    // Strips U+0020 alone. For "nbsp" the raw text is a no-break space between two ordinary ones,
    // and trimmed() or simplified() would remove all three.
    while (text.startsWith(u' '))
        text.remove(0, 1);
    while (text.endsWith(u' '))
        text.chop(1);
    // An unknown name comes back as written.
    if (text.isEmpty() || text.startsWith(u'&'))
        return std::nullopt;
    return text;
}

QString HtmlDocument::text() const
{
    // Collapses the doubled spaces that adjoining blocks leave. The title's text is part of the
    // result, ahead of the body's.
    return QString::fromUtf8(rawText(document())).simplified();
}

} // namespace Vorlet::Following
