#pragma once

#include <platform/result.h>

#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include <QCoroTask>

struct GumboInternalNode;

namespace Vorlet::Render {
class HtmlTree;
}

namespace Vorlet::Following {

class HtmlDocument;

// One element of a parsed page; valid while its document lives.
class HtmlElement final
{
public:
    QString tagName() const; // lower case
    // The attribute's value as written (entities decoded); the empty text when absent.
    QString attribute(const QString &name) const;
    std::optional<QString> attributeIfPresent(const QString &name) const;

private:
    friend class HtmlDocument;
    explicit HtmlElement(const GumboInternalNode *node) : m_node(node) {}
    const GumboInternalNode *m_node;
};

// A web page parsed as the HTML standard parses it (gumbo). Pages come from other people's
// servers: their text and attribute values are untrusted and never run or rendered here.
class HtmlDocument final
{
    Q_DISABLE_COPY_MOVE(HtmlDocument)
public:
    // Every text is some document, but a text that would cost the parser more memory or time
    // than its size allows (Render::HtmlTree) is refused: nothing.
    static std::shared_ptr<const HtmlDocument> parse(const QString &html);
    // The same on a worker thread, for texts from outside read on the GUI thread.
    static QCoro::Task<std::shared_ptr<const HtmlDocument>> parseOnWorker(QString html);
    ~HtmlDocument();

    // The elements matching a selector of CssSelector's form, in document order; a selector
    // outside that form is an error.
    [[nodiscard]] Result<QList<HtmlElement>> select(const QString &selector) const;
    // The text of the first "title" element, whitespace runs made one space, trimmed; nothing
    // when the page has no title.
    std::optional<QString> title() const;
    // The document's text: entities decoded, block elements apart, every run of whitespace one
    // space, trimmed. Scripts and styles give no text.
    QString text() const;

    // The text HTML gives a named character reference ("nbsp" -> U+00A0); nothing for a name
    // HTML does not know.
    static std::optional<QString> namedCharacter(const QString &name);

private:
    explicit HtmlDocument(std::unique_ptr<Render::HtmlTree> tree);
    const GumboInternalNode *document() const;
    std::unique_ptr<Render::HtmlTree> m_tree;
};

using HtmlPage = std::shared_ptr<const HtmlDocument>;

} // namespace Vorlet::Following
