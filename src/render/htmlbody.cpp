/*
 * Parses HTML with Gumbo, lets a callback replace the sources of its images, and writes the body's
 * content back as text. The tree itself is not changed: rewriteImageSources() collects the images,
 * stores new sources in a table keyed by node, and serializeNode() consults that table while
 * writing. serializeNode() and serializeChildren() call each other down the tree. The table and
 * the element names point into the tree and the parsed bytes, so both must live until writing
 * ends.
 */
#include "htmlbody.h"

#include "htmltree.h"

#include <QHash>

#include <gumbo.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace Vorlet::Render {

namespace {

using Overrides = QHash<const GumboNode *, QByteArray>;

// Known HTML tags take Gumbo's own name. SVG is tried before that because its names have capitals,
// which the normalized name lacks. An unknown tag is read from the source and lowered:
// "<My-Widget>" gives "my-widget".
QByteArray elementName(const GumboElement &element)
{
    GumboStringPiece piece = element.original_tag;
    if (!piece.data || piece.length < 2) // inserted by the parser, as an implied <tbody>
        return QByteArray(gumbo_normalized_tagname(element.tag));
    gumbo_tag_from_original_text(&piece); // "<foreignObject a=b>" -> "foreignObject"
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
        if (const char *svgName = gumbo_normalize_svg_tagname(&piece))
            return QByteArray(svgName);
    }
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QByteArray(gumbo_normalized_tagname(element.tag));
    return QByteArray(piece.data, qsizetype(piece.length)).toLower();
}

// These elements have no end tag; a parser would read a written "</br>" as a second line break.
bool isVoid(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_AREA: case GUMBO_TAG_BASE: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR: case GUMBO_TAG_COL: case GUMBO_TAG_EMBED: case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR: case GUMBO_TAG_IMG: case GUMBO_TAG_INPUT: case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK: case GUMBO_TAG_META: case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK: case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

// The parser does not decode character references in these elements, so escaping would change
// them: a script's "a && b" would become "a &amp;&amp; b".
bool holdsRawText(const GumboNode *parent)
{
    if (!parent || parent->type != GUMBO_NODE_ELEMENT
        || parent->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return false;
    switch (parent->v.element.tag) {
    case GUMBO_TAG_STYLE: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_XMP: case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_NOSCRIPT:
        return true;
    default:
        return false;
    }
}

// Quotes matter only in attributes and angle brackets only in text: a"<b becomes a&quot;<b in an
// attribute and a"&lt;b in text. The text must end with a zero byte.
void appendEscaped(QByteArray &out, const char *text, bool inAttribute)
{
    for (const char *c = text; *c; ++c) {
        switch (*c) {
        case '&': out += "&amp;"; break;
        case '"': out += inAttribute ? "&quot;" : "\""; break;
        case '<': out += inAttribute ? "<" : "&lt;"; break;
        case '>': out += inAttribute ? ">" : "&gt;"; break;
        case '\xC2':
            // Looking one byte ahead stays inside the text, since at the end it meets the closing
            // zero. The extra step skips the second byte of the character.
            if (c[1] == '\xA0') { // U+00A0 in UTF-8
                out += "&nbsp;";
                ++c;
                break;
            }
            out += *c;
            break;
        default:
            out += *c;
        }
    }
}

// Gumbo splits the prefix from such names, so "xlink:href" arrives as "href" with a namespace and
// is joined again here. A plain "xmlns" has no prefix to restore.
QByteArray attributeName(const GumboAttribute &attribute)
{
    const QByteArray name(attribute.name);
    switch (attribute.attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK: return "xlink:" + name;
    case GUMBO_ATTR_NAMESPACE_XML: return "xml:" + name;
    case GUMBO_ATTR_NAMESPACE_XMLNS: return name == "xmlns" ? name : "xmlns:" + name;
    default: return name;
    }
}

void serializeChildren(QByteArray &out, const GumboNode *node, const Overrides &overrides);

void serializeNode(QByteArray &out, const GumboNode *node, const Overrides &overrides)
{
    switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        if (holdsRawText(node->parent))
            out += node->v.text.text;
        else
            appendEscaped(out, node->v.text.text, false);
        return;
    case GUMBO_NODE_COMMENT:
        out += "<!--";
        out += node->v.text.text;
        out += "-->";
        return;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        const GumboElement &element = node->v.element;
        const QByteArray name = elementName(element);
        out += '<' + name;
        const auto override = overrides.constFind(node);
        bool wroteSource = false;
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto *attribute = static_cast<const GumboAttribute *>(element.attributes.data[i]);
            out += ' ' + attributeName(*attribute) + "=\"";
            // The new source takes the old one's place, so the order of the attributes stays the
            // same.
            if (override != overrides.cend() && qstrcmp(attribute->name, "src") == 0) {
                appendEscaped(out, override->constData(), true);
                wroteSource = true;
            } else {
                appendEscaped(out, attribute->value, true);
            }
            out += '"';
        }
        // An image without a src attribute gets one at the end when the callback gave it a source.
        if (override != overrides.cend() && !wroteSource) {
            out += " src=\"";
            appendEscaped(out, override->constData(), true);
            out += '"';
        }
        out += '>';
        // The void names count only in HTML; an SVG element that shares one still gets its
        // children and end tag.
        if (element.tag_namespace == GUMBO_NAMESPACE_HTML && isVoid(element.tag))
            return;
        serializeChildren(out, node, overrides);
        out += "</" + name + '>';
        return;
    }
    case GUMBO_NODE_DOCUMENT:
        serializeChildren(out, node, overrides);
        return;
    }
}

void serializeChildren(QByteArray &out, const GumboNode *node, const Overrides &overrides)
{
    const GumboVector &children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
        serializeNode(out, static_cast<const GumboNode *>(children.data[i]), overrides);
}

// Looks only at the root's direct children, where the parser puts the body even when the text has
// no such tag.
const GumboNode *findBody(const GumboNode *root)
{
    if (root->type != GUMBO_NODE_ELEMENT)
        return nullptr;
    const GumboVector &children = root->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
            return child;
    }
    return nullptr;
}

// Lists a node before its children, so images come in document order. Templates are entered too,
// as serializeNode() also writes their content.
void collectImages(const GumboNode *node, QList<const GumboNode *> &images)
{
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
        return;
    if (node->v.element.tag == GUMBO_TAG_IMG && node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML)
        images.append(node);
    const GumboVector &children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
        collectImages(static_cast<const GumboNode *>(children.data[i]), images);
}

} // namespace

// Returns the body's content without the body tag, normalized by the parser: "<p>a" comes back as
// "<p>a</p>" even when no source changes. None means that there was no tree or no body.
std::optional<QString>
rewriteImageSources(const QString &html,
                    const std::function<std::optional<QString>(const QString &)> &rewriteSource)
{
    // Gumbo's tags point into the bytes it parsed and elementName() reads them, so the bytes are
    // held here rather than passed as a temporary.
    const QByteArray utf8 = html.toUtf8();
    const std::unique_ptr<HtmlTree> tree = HtmlTree::parse(utf8);
    if (!tree)
        return std::nullopt;
    const GumboNode *body = findBody(tree->root());
    if (!body)
        return std::nullopt;

    QList<const GumboNode *> images;
    collectImages(tree->root(), images);
    Overrides overrides;
    for (const GumboNode *image : std::as_const(images)) {
        const GumboAttribute *source = gumbo_get_attribute(&image->v.element.attributes, "src");
        // An image without a source is offered as an empty text, so the callback can supply one.
        // When it returns none, the image is written with the attributes it had.
        const QString old = source ? QString::fromUtf8(source->value) : QString();
        if (const std::optional<QString> changed = rewriteSource(old))
            overrides.insert(image, changed->toUtf8());
    }

    QByteArray out;
    out.reserve(utf8.size() + 64);
    serializeChildren(out, body, overrides);
    return QString::fromUtf8(out);
}

} // namespace Vorlet::Render
