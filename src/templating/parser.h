#pragma once

#include "expressiontokenizer.h"
#include "parsedtemplate.h"
#include "templateerror.h"
#include "templatelexer.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>

namespace Vorlet::Templating {

// Turns template text into a ParsedTemplate. Filters are looked up while parsing, so an
// unknown filter fails here, before anything is rendered.
class Parser final
{
public:
    static TemplateResult<std::shared_ptr<const ParsedTemplate>>
    parse(const QString &source, const QString &name,
          std::shared_ptr<const FilterRegistry> filters);

private:
    Parser(ParsedTemplate &parsed, QList<Chunk> chunks);

    // Nodes up to one of the `ends` tags (returned in `end`, its tokens next), or up to the
    // end of the text when `ends` is empty.
    Body parseBody(const QList<QStringView> &ends, QString &end, const QString &opening,
                   int openingLine);
    std::unique_ptr<Node> parseTag(const QString &tag, int line);
    std::unique_ptr<Node> parseIf(int line);
    std::unique_ptr<Node> parseFor(int line);
    std::unique_ptr<Node> parseBlock(int line);
    std::unique_ptr<Node> parseFilterTag(int line);

    ExprPtr parseExpression();
    ExprPtr parseLogic(bool isAnd);
    ExprPtr parseNot();
    ExprPtr parseComparison();
    ExprPtr parseFiltered();
    ExprPtr parsePrimary();
    std::vector<FilterCall> parseFilterChain(bool leadingBar);

    void startChunk(const Chunk &chunk);
    const Token &peek(qsizetype ahead = 0) const;
    Token next();
    void expect(QStringView op);
    QString expectName(const QString &what);
    void expectEnd();
    void enterNesting();
    [[noreturn]] void fail(const QString &message) const;
    [[noreturn]] void fail(TemplateError::Kind kind, const QString &message) const;

    ParsedTemplate &m_template;
    QList<Chunk> m_chunks;
    qsizetype m_chunk = 0;
    QList<Token> m_tokens;
    qsizetype m_token = 0;
    int m_line = 1;
    int m_nesting = 0; // open tags plus open parentheses and `not`s
    int m_blocks = 0;  // open `block` tags
    // The names of the template's variables, each text kept once: a loop variable and the
    // lookups of it then share their characters, which makes finding it a pointer compare.
    QSet<QString> m_names;
    QString intern(const QString &name);
};

} // namespace Vorlet::Templating
