#include "md2html.h"

#include "debugline.h"
#include "markdownbudget.h"

#include <QRegularExpression>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstring>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace Vorlet::Render {

// The video site's hosts: the watch pages, the short links and the embedded player.
static constexpr auto videoSiteHost = "youtube.com";
static constexpr auto videoShortLinkHost = "youtu.be";
static constexpr auto videoEmbedHost = "www.youtube.com";

static QString videoLinkPattern()
{
    const QString site = QRegularExpression::escape(QString::fromLatin1(videoSiteHost));
    const QString shortLink = QRegularExpression::escape(QString::fromLatin1(videoShortLinkHost));
    // Further parameters are taken along only behind the two invisible characters that some
    // editors insert; an ordinary "&t=10" stays in the text after the player.
    return u"https?://(?:www\\.)?(?:"_s + site + u"/watch\\?v=|"_s + shortLink
           + u"/)([\\w\\-_]*)(&(?:amp;)?\\x{200C}\\x{200B}[\\w?\\x{200C}\\x{200B}=]*)?"_s;
}

QString videoEmbedMarkup(const QString &videoId)
{
    return u"<iframe width=\"100%\" style=\"aspect-ratio: 16/9\" src=\"https://"_s
           + QString::fromLatin1(videoEmbedHost) + u"/embed/"_s + videoId
           + u"\" title=\"YouTube Video\" frameborder=\"0\" allow=\"accelerometer; autoplay; "
             "clipboard-write; encrypted-media; gyroscope; picture-in-picture\" "
             "allowfullscreen></iframe>"_s;
}

static QString replaceVideoLinks(const QString &markdown)
{
    // Word characters as the platform's regular expressions know them: Unicode-aware. Compiled
    // once; matching with one expression from several threads is safe.
    static const QRegularExpression pattern(videoLinkPattern(),
                                            QRegularExpression::UseUnicodePropertiesOption);
    if (!pattern.isValid()) {
        debugLine(u"Invalid regex pattern"_s);
        return markdown;
    }
    QString result;
    result.reserve(markdown.size());
    qsizetype last = 0;
    auto matches = pattern.globalMatch(markdown);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result += QStringView(markdown).mid(last, match.capturedStart() - last);
        result += videoEmbedMarkup(match.captured(1));
        last = match.capturedEnd();
    }
    result += QStringView(markdown).mid(last);
    return result;
}

static void ensureExtensionsRegistered()
{
    // The library's registry of extensions is a plain global list.
    static std::once_flag once;
    std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

// Finishing a parse puts the characters of the parser's extensions into a table of the library
// that every parser shares while it parses the inline content, and takes them out again when
// it is done, so a parse finishing on one thread would lose the strikethrough marks or links
// of a parse finishing on another. The inline pass is therefore one at a time; reading the
// blocks before it, and rendering the finished document, need no lock.
static std::mutex inlineMutex;

struct ParserDeleter
{
    void operator()(cmark_parser *parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter
{
    void operator()(cmark_node *node) const { cmark_node_free(node); }
};

// The document as every page shows it: the video links of the user's own writing replaced
// first (on their own line, so lines keep their numbers), then GitHub-flavoured Markdown with
// footnotes, whose definitions the parser moves to the end.
static std::unique_ptr<cmark_node, NodeDeleter> parseDocument(const QString &markdown, MarkdownSource source)
{
    const QString text = source == MarkdownSource::Own ? replaceVideoLinks(markdown) : markdown;

    ensureExtensionsRegistered();
    const QByteArray utf8 = text.toUtf8();
    // Measured before parsing: some shapes cost the library quadratic time and memory.
    const MarkdownBudget budget = MarkdownBudget::measure(utf8);
    if (budget.tooComplex()) {
        debugLine(u"Markdown too complex to render: about %1 elements (at most %2), %3 bracket steps (at most %4)"_s
                      .arg(budget.nodes)
                      .arg(MarkdownBudget::maxNodes)
                      .arg(budget.bracketWork)
                      .arg(MarkdownBudget::maxBracketWork));
        return nullptr;
    }
    if (!budget.tables)
        debugLine(u"Markdown tables too large to render as tables: %1 cells"_s.arg(budget.tableCells));
    if (!budget.autolinks)
        debugLine(u"Markdown paragraphs too long with too many @ signs to look for email addresses"_s);
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_FOOTNOTES));
    if (!parser)
        return nullptr;
    for (const char *name : {"table", "autolink", "strikethrough", "tasklist"}) {
        if ((!budget.tables && qstrcmp(name, "table") == 0) || (!budget.autolinks && qstrcmp(name, "autolink") == 0))
            continue;
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    cmark_parser_feed(parser.get(), utf8.constData(), size_t(utf8.size()));
    const std::lock_guard lock(inlineMutex);
    return std::unique_ptr<cmark_node, NodeDeleter>(cmark_parser_finish(parser.get()));
}

QList<SourcePosition> taskItemPositions(const QString &markdown, MarkdownSource source)
{
    QList<SourcePosition> items;
    const std::unique_ptr<cmark_node, NodeDeleter> document = parseDocument(markdown, source);
    if (!document)
        return items;
    cmark_iter *iter = cmark_iter_new(document.get());
    cmark_event_type event;
    while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
        cmark_node *node = cmark_iter_get_node(iter);
        if (event != CMARK_EVENT_ENTER || cmark_node_get_type(node) != CMARK_NODE_ITEM)
            continue;
        const char *type = cmark_node_get_type_string(node);
        if (type && std::strcmp(type, "tasklist") == 0)
            items.append({cmark_node_get_start_line(node), cmark_node_get_start_column(node)});
    }
    cmark_iter_free(iter);
    return items;
}

QString descriptionHtml(const QString &about)
{
    return md2html(about).value_or(about);
}

std::optional<QString> md2html(const QString &markdown, MarkdownSource source)
{
    const std::unique_ptr<cmark_node, NodeDeleter> document = parseDocument(markdown, source);
    if (!document)
        return std::nullopt;

    // Table cells are aligned by a style, not by the obsolete align attribute.
    int options = CMARK_OPT_HARDBREAKS | CMARK_OPT_TABLE_PREFER_STYLE_ATTRIBUTES;
    if (source == MarkdownSource::Own)
        options |= CMARK_OPT_UNSAFE;
    char *html = cmark_render_html(document.get(), options, nullptr);
    if (!html)
        return std::nullopt;
    QString result = QString::fromUtf8(html);
    cmark_get_default_mem_allocator()->free(html);
    return namedTaskBoxes(std::move(result));
}

namespace {

// Whether a node of the document adds nothing of its own to the words a reader sees: raw HTML,
// pictures (their descriptions are not text of the post) and footnote markers. The footnote
// texts themselves are kept, at the end, as the page shows them.
bool leftOutOfText(cmark_node *node)
{
    switch (cmark_node_get_type(node)) {
    case CMARK_NODE_HTML_BLOCK:
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_IMAGE:
    case CMARK_NODE_FOOTNOTE_REFERENCE:
        return true;
    default:
        return false;
    }
}

bool isNamed(cmark_node *node, const char *name)
{
    const char *type = cmark_node_get_type_string(node);
    return type && std::strcmp(type, name) == 0;
}

} // namespace

std::optional<QString> plainText(const QString &markdown)
{
    // Video links stay links: their address is not read out as words either way.
    const std::unique_ptr<cmark_node, NodeDeleter> document = parseDocument(markdown, MarkdownSource::Others);
    if (!document)
        return std::nullopt;
    QByteArray text;
    // Ends the text with at least `lines` line breaks (none at its start).
    const auto endBlock = [&text](int lines) {
        while (text.endsWith(' '))
            text.chop(1);
        int ending = 0;
        while (ending < text.size() && text.at(text.size() - 1 - ending) == '\n')
            ++ending;
        if (ending < text.size() && ending < lines)
            text += QByteArray(lines - ending, '\n');
    };
    cmark_iter *iter = cmark_iter_new(document.get());
    cmark_event_type event;
    cmark_node *skipped = nullptr;
    while ((event = cmark_iter_next(iter)) != CMARK_EVENT_DONE) {
        cmark_node *node = cmark_iter_get_node(iter);
        if (skipped) {
            if (node == skipped && event == CMARK_EVENT_EXIT)
                skipped = nullptr;
            continue;
        }
        if (leftOutOfText(node)) {
            // Leaves have no exit event; a picture's description is its children.
            if (event == CMARK_EVENT_ENTER && cmark_node_first_child(node))
                skipped = node;
            continue;
        }
        const cmark_node_type type = cmark_node_get_type(node);
        if (event == CMARK_EVENT_ENTER) {
            if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE) {
                text += cmark_node_get_literal(node);
            } else if (type == CMARK_NODE_CODE_BLOCK) {
                QByteArray code(cmark_node_get_literal(node));
                while (code.endsWith('\n'))
                    code.chop(1);
                text += code;
                endBlock(2);
            } else if (type == CMARK_NODE_SOFTBREAK || type == CMARK_NODE_LINEBREAK) {
                text += '\n';
            } else if (type == CMARK_NODE_THEMATIC_BREAK) {
                endBlock(2);
            }
            continue;
        }
        // Blocks end with a blank line, list items and table rows with a line break, table
        // cells with a blank.
        cmark_node *parent = cmark_node_parent(node);
        if (type == CMARK_NODE_PARAGRAPH && parent && cmark_node_get_type(parent) == CMARK_NODE_ITEM
            && cmark_node_get_list_tight(cmark_node_parent(parent)))
            endBlock(1);
        else if (type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING || type == CMARK_NODE_BLOCK_QUOTE
            || type == CMARK_NODE_LIST || isNamed(node, "table"))
            endBlock(2);
        else if (type == CMARK_NODE_ITEM || isNamed(node, "table_row") || isNamed(node, "table_header"))
            endBlock(1);
        else if (isNamed(node, "table_cell"))
            text += ' ';
    }
    cmark_iter_free(iter);
    QString result = QString::fromUtf8(text);
    static const QRegularExpression blankLines(u"\n[ \t]*\n(?:[ \t]*\n)+"_s);
    static const QRegularExpression lineEnds(u"[ \t]+\n"_s);
    result.replace(lineEnds, u"\n"_s);
    result.replace(blankLines, u"\n\n"_s);
    return result.trimmed();
}

QString namedTaskBoxes(QString html)
{
    // The library writes a task's box without a name; a screen reader announces a nameless box.
    static const QString done = u"<input type=\"checkbox\" checked=\"\" disabled=\"\" />"_s;
    static const QString open = u"<input type=\"checkbox\" disabled=\"\" />"_s;
    html.replace(done, u"<input type=\"checkbox\" checked=\"\" disabled=\"\" aria-label=\"Done\" />"_s);
    html.replace(open, u"<input type=\"checkbox\" disabled=\"\" aria-label=\"To do\" />"_s);
    return html;
}

} // namespace Vorlet::Render
