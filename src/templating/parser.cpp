/*
 * Turns the source of a template into a tree of nodes by recursive descent. TemplateLexer::split()
 * cuts it into chunks, parseBody() takes them in order and has startChunk() tokenize each variable
 * or tag, and the expression methods read those tokens from the loosest operator to the tightest.
 * A tag with a body calls parseBody() again, so all levels share the position in the chunks, the
 * current tokens and the line. An error leaves as an exception from fail(), which parse() turns
 * into its result.
 */
#include "parser.h"

#include "renderstate.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Templating {

// Deeper nesting than this is refused, so that a hostile template cannot exhaust the stack.
static constexpr int maxNesting = 100;
// Operators chained with `and` / `or` in one expression.
static constexpr int maxChain = 200;

namespace {
// Restores the nesting count when a nested part has been parsed.
struct NestingGuard
{
    // To be made right after enterNesting(); it then counts down on every way out, exceptions
    // included.
    int &count;
    ~NestingGuard() { --count; }
};
} // namespace

TemplateResult<std::shared_ptr<const ParsedTemplate>>
Parser::parse(const QString &source, const QString &name,
              std::shared_ptr<const FilterRegistry> filters)
{
    TemplateResult<QList<Chunk>> chunks = TemplateLexer::split(source, name);
    if (!chunks)
        return tl::unexpected(chunks.error());
    auto parsed = std::make_shared<ParsedTemplate>();
    parsed->name = name;
    // Set before parsing, because parseFilterChain() looks the filters up here.
    parsed->filters = std::move(filters);
    try {
        Parser parser(*parsed, std::move(*chunks));
        QString end;
        // No closing tags are given, so this call ends only with the last chunk, and a stray
        // `endif` goes on to parseTag(), which refuses it.
        parsed->body = parser.parseBody({}, end, QString(), 0);
    } catch (const TemplateFailure &failure) {
        return tl::unexpected(failure.error);
    }
    return std::shared_ptr<const ParsedTemplate>(std::move(parsed));
}

Parser::Parser(ParsedTemplate &parsed, QList<Chunk> chunks)
    : m_template(parsed), m_chunks(std::move(chunks))
{}

void Parser::fail(const QString &message) const
{
    fail(TemplateError::Kind::Syntax, message);
}

void Parser::fail(TemplateError::Kind kind, const QString &message) const
{
    throw TemplateFailure{TemplateError{kind, m_template.name, m_line, message}};
}

void Parser::enterNesting()
{
    // Tags and expressions share one count: bodies, parentheses and `not` add up to at most 100,
    // and the outermost body takes the first.
    if (++m_nesting > maxNesting)
        fail(TemplateError::Kind::LimitExceeded, u"Tags or expressions are nested too deeply."_s);
}

void Parser::startChunk(const Chunk &chunk)
{
    m_line = chunk.line;
    // The tokens of the tag before are lost here, so a tag must be read to its end before its body
    // is parsed.
    m_tokens.clear();
    m_token = 0;
    QString error;
    if (!ExpressionTokenizer::tokenize(chunk.content, m_tokens, error))
        fail(error);
}

const Token &Parser::peek(qsizetype ahead) const
{
    // Past the end the last token is given again, and next() does not step over it either. Checks
    // for End rely on this instead of testing bounds; the list must not be empty.
    return m_tokens.at(qMin(m_token + ahead, m_tokens.size() - 1));
}

Token Parser::next()
{
    Token token = peek();
    if (m_token < m_tokens.size() - 1)
        ++m_token;
    return token;
}

static QString describe(const Token &token)
{
    switch (token.kind) {
    case Token::Kind::End:
        return u"the end of the tag"_s;
    case Token::Kind::String:
        return u"the text \"%1\""_s.arg(token.text);
    default:
        return u"\"%1\""_s.arg(token.text);
    }
}

void Parser::expect(QStringView op)
{
    if (!peek().isOperator(op))
        fail(u"Expected \"%1\" but found %2."_s.arg(op, describe(peek())));
    next();
}

QString Parser::intern(const QString &name)
{
    auto found = m_names.constFind(name);
    // Equal names come back as copies of one string, which share its characters.
    if (found == m_names.cend())
        found = m_names.insert(name);
    return *found;
}

QString Parser::expectName(const QString &what)
{
    if (peek().kind != Token::Kind::Name)
        fail(u"Expected %1 but found %2."_s.arg(what, describe(peek())));
    return next().text;
}

void Parser::expectEnd()
{
    if (peek().kind != Token::Kind::End)
        fail(u"Unexpected %1."_s.arg(describe(peek())));
}

Body Parser::parseBody(const QList<QStringView> &ends, QString &end, const QString &opening,
                       int openingLine)
{
    enterNesting();
    NestingGuard guard{m_nesting};
    Body body;
    while (m_chunk < m_chunks.size()) {
        // The position moves on before the chunk is parsed, so a nested parseBody() starts with
        // the chunk after the opening tag.
        const Chunk &chunk = m_chunks.at(m_chunk++);
        switch (chunk.kind) {
        case Chunk::Kind::Text:
            body.push_back(std::make_unique<TextNode>(chunk.line, chunk.content.toString()));
            break;
        case Chunk::Kind::Variable: {
            startChunk(chunk);
            if (peek().kind == Token::Kind::End)
                fail(u"The variable is empty."_s);
            ExprPtr expr = parseExpression();
            expectEnd();
            body.push_back(std::make_unique<OutputNode>(chunk.line, std::move(expr)));
            break;
        }
        case Chunk::Kind::Tag: {
            startChunk(chunk);
            const QString tag = expectName(u"a tag name"_s);
            // Checked before parseTag(), which would refuse a closing tag. The rest of the tag
            // stays unread, since the caller still needs the condition of an `elif` or the name
            // after `endblock`.
            if (ends.contains(tag)) {
                end = tag;
                return body;
            }
            // Null for `extends`, which is stored in the template and writes nothing in its place.
            if (std::unique_ptr<Node> node = parseTag(tag, chunk.line))
                body.push_back(std::move(node));
            break;
        }
        }
    }
    // The chunks ran out inside a tag. The error goes to the opening line, as the current one is
    // merely that of the last tag read, and names the last of `ends`: `endif` for an `if`, not
    // `elif`.
    if (!ends.isEmpty()) {
        m_line = openingLine;
        fail(u"The tag \"%1\" is never closed with \"%2\"."_s.arg(opening, ends.last()));
    }
    return body;
}

std::unique_ptr<Node> Parser::parseTag(const QString &tag, int line)
{
    if (tag == u"if")
        return parseIf(line);
    if (tag == u"for")
        return parseFor(line);
    if (tag == u"block")
        return parseBlock(line);
    if (tag == u"filter")
        return parseFilterTag(line);
    if (tag == u"include") {
        ExprPtr name = parseExpression();
        expectEnd();
        return std::make_unique<IncludeNode>(line, std::move(name));
    }
    if (tag == u"now") {
        ExprPtr format = parseExpression();
        expectEnd();
        return std::make_unique<NowNode>(line, std::move(format));
    }
    if (tag == u"extends") {
        if (m_template.extends)
            fail(u"A template can extend only one other template."_s);
        // The outermost body has nesting 1, so a higher count means an enclosing tag.
        if (m_nesting > 1 || m_blocks > 0)
            fail(u"\"extends\" must stand outside of every other tag."_s);
        m_template.extends = parseExpression();
        expectEnd();
        return nullptr;
    }
    static const QStringList closing{u"elif"_s, u"else"_s, u"endif"_s, u"empty"_s,
                                     u"endfor"_s, u"endblock"_s, u"endfilter"_s};
    if (closing.contains(tag))
        fail(u"Unexpected tag \"%1\"."_s.arg(tag));
    fail(u"Unknown tag \"%1\"."_s.arg(tag));
}

std::unique_ptr<Node> Parser::parseIf(int line)
{
    std::vector<IfNode::Branch> branches;
    ExprPtr condition = parseExpression();
    expectEnd();
    for (;;) {
        QString end;
        Body body = parseBody({u"elif", u"else", u"endif"}, end, u"if"_s, line);
        // The body belongs to the condition read before it. For `if a`, `elif b`, `else` this
        // pushes a with its body, reads b, pushes b with its body and then leaves the loop after
        // the `else`.
        branches.push_back({std::move(condition), std::move(body)});
        if (end == u"elif") {
            condition = parseExpression();
            expectEnd();
            continue;
        }
        expectEnd();
        if (end == u"else") {
            Body elseBody = parseBody({u"endif"}, end, u"if"_s, line);
            expectEnd();
            // IfNode::render() takes a missing condition as one that holds, so this branch must be
            // the last.
            branches.push_back({nullptr, std::move(elseBody)});
        }
        break;
    }
    return std::make_unique<IfNode>(line, std::move(branches));
}

std::unique_ptr<Node> Parser::parseFor(int line)
{
    // One name or two; ForNode::render() relies on this when it tests for exactly two.
    QList<QString> variables{intern(expectName(u"a loop variable"_s))};
    if (peek().isOperator(u",")) {
        next();
        variables.append(intern(expectName(u"a second loop variable"_s)));
    }
    if (!peek().isName(u"in"))
        fail(u"Expected \"in\" but found %1."_s.arg(describe(peek())));
    next();
    ExprPtr sequence = parseExpression();
    expectEnd();
    QString end;
    Body body = parseBody({u"empty", u"endfor"}, end, u"for"_s, line);
    expectEnd();
    Body empty;
    // Without an `empty` part this body has no nodes, and a sequence without items writes nothing.
    if (end == u"empty") {
        empty = parseBody({u"endfor"}, end, u"for"_s, line);
        expectEnd();
    }
    return std::make_unique<ForNode>(line, std::move(variables), std::move(sequence),
                                     std::move(body), std::move(empty));
}

std::unique_ptr<Node> Parser::parseBlock(int line)
{
    const QString name = expectName(u"a block name"_s);
    expectEnd();
    if (m_template.blocks.contains(name))
        fail(u"The block \"%1\" is defined twice."_s.arg(name));
    auto block = std::make_unique<BlockNode>(line, name);
    // Registered before its body is parsed, so a block of the same name inside it is refused too.
    // The bare pointer stays valid because moving the unique_ptr leaves the block at its address,
    // and the template owns both.
    m_template.blocks.insert(name, block.get());
    ++m_blocks;
    QString end;
    block->body() = parseBody({u"endblock"}, end, u"block"_s, line);
    --m_blocks;
    // The name may be left out after `endblock`, but one that is given has to match.
    if (peek().kind == Token::Kind::Name) {
        if (peek().text != name)
            fail(u"\"endblock %1\" closes the block \"%2\"."_s.arg(peek().text, name));
        next();
    }
    expectEnd();
    return block;
}

std::unique_ptr<Node> Parser::parseFilterTag(int line)
{
    // The chain of this tag starts with a name, as in `filter a|b`, while in the expression
    // `x|a|b` a bar comes first.
    std::vector<FilterCall> filters = parseFilterChain(false);
    expectEnd();
    QString end;
    Body body = parseBody({u"endfilter"}, end, u"filter"_s, line);
    expectEnd();
    return std::make_unique<FilterNode>(line, std::move(filters), std::move(body));
}

ExprPtr Parser::parseExpression()
{
    return parseLogic(false);
}

// `or` binds looser than `and`: parseLogic(false) parses `or` chains of `and` chains.
ExprPtr Parser::parseLogic(bool isAnd)
{
    const QStringView keyword = isAnd ? u"and" : u"or";
    // `a or b and c` becomes or(a, and(b, c)).
    const auto operand = [this, isAnd] { return isAnd ? parseNot() : parseLogic(true); };
    ExprPtr left = operand();
    // Chains grow to the left: `a or b or c` becomes or(or(a, b), c). The nesting count does not
    // see this depth, yet evaluation descends through it, hence a limit of its own.
    for (int chained = 0; peek().isName(keyword); ++chained) {
        if (chained > maxChain)
            fail(TemplateError::Kind::LimitExceeded, u"The expression is too long."_s);
        next();
        left = std::make_unique<LogicExpr>(m_line, isAnd, std::move(left), operand());
    }
    return left;
}

ExprPtr Parser::parseNot()
{
    if (!peek().isName(u"not"))
        return parseComparison();
    next();
    // Each `not` recurses, so `not not x` takes two levels. The operand is a whole comparison:
    // `not a in b` negates `a in b`.
    enterNesting();
    NestingGuard guard{m_nesting};
    return std::make_unique<NotExpr>(m_line, parseNot());
}

ExprPtr Parser::parseComparison()
{
    ExprPtr left = parseFiltered();
    using Op = CompareExpr::Op;
    static const std::pair<QStringView, Op> operators[] = {
        {u"==", Op::Equal},     {u"!=", Op::NotEqual},     {u"<", Op::Less},
        {u">", Op::Greater},    {u"<=", Op::LessEqual},    {u">=", Op::GreaterEqual}};
    // At most one comparison is read. In `a < b < c` the second `<` stays unread, and the caller
    // refuses it.
    for (const auto &[text, op] : operators) {
        if (peek().isOperator(text)) {
            next();
            return std::make_unique<CompareExpr>(m_line, op, std::move(left), parseFiltered());
        }
    }
    if (peek().isName(u"in")) {
        next();
        return std::make_unique<CompareExpr>(m_line, Op::In, std::move(left), parseFiltered());
    }
    // Here `not` belongs to the comparison only with `in` right behind it, hence the look at two
    // tokens before either is taken.
    if (peek().isName(u"not") && peek(1).isName(u"in")) {
        next();
        next();
        return std::make_unique<CompareExpr>(m_line, Op::NotIn, std::move(left), parseFiltered());
    }
    return left;
}

ExprPtr Parser::parseFiltered()
{
    ExprPtr input = parsePrimary();
    if (!peek().isOperator(u"|"))
        return input;
    return std::make_unique<FilterExpr>(m_line, std::move(input), parseFilterChain(true));
}

std::vector<FilterCall> Parser::parseFilterChain(bool leadingBar)
{
    std::vector<FilterCall> calls;
    bool first = true;
    // Without a leading bar the first filter is read unconditionally; each later one needs a bar
    // in both cases.
    while ((first && !leadingBar) || peek().isOperator(u"|")) {
        if (!first || leadingBar)
            next();
        first = false;
        FilterCall call;
        // Kept for errors at render time, when applyFilters() reports them at this line.
        call.line = m_line;
        call.name = expectName(u"a filter name"_s);
        // Looked up while parsing, so an unknown filter is an error even in a branch that is never
        // rendered.
        call.filter = m_template.filters->find(call.name);
        if (!call.filter)
            fail(TemplateError::Kind::Filter, u"Unknown filter \"%1\"."_s.arg(call.name));
        if (peek().isOperator(u":")) {
            next();
            // Arguments are primaries, so a bar after them continues the outer chain: `x|f:a|g`
            // gives g the result of f. A filtered argument needs parentheses.
            call.arguments.push_back(parsePrimary());
            while (peek().isOperator(u",")) {
                next();
                call.arguments.push_back(parsePrimary());
            }
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

ExprPtr Parser::parsePrimary()
{
    const Token token = next();
    switch (token.kind) {
    case Token::Kind::String:
        return std::make_unique<LiteralExpr>(m_line, token.text);
    case Token::Kind::Integer:
        return std::make_unique<LiteralExpr>(m_line, token.integer);
    case Token::Kind::Float:
        return std::make_unique<LiteralExpr>(m_line, token.number);
    case Token::Kind::Operator:
        if (token.text == u"(") {
            enterNesting();
            NestingGuard guard{m_nesting};
            ExprPtr inner = parseExpression();
            expect(u")");
            // Parentheses leave no node behind; they only shape the tree.
            return inner;
        }
        // A minus sign is taken only directly before a number; `-x` is refused below.
        if (token.text == u"-" && peek().kind == Token::Kind::Integer)
            return std::make_unique<LiteralExpr>(m_line, -next().integer);
        if (token.text == u"-" && peek().kind == Token::Kind::Float)
            return std::make_unique<LiteralExpr>(m_line, -next().number);
        fail(u"Unexpected %1."_s.arg(describe(token)));
    case Token::Kind::End:
        fail(u"Expected a value but found the end of the tag."_s);
    case Token::Kind::Name:
        break;
    }
    const QString &name = token.text;
    // These words take no attributes: in `true.x` the dot stays unread and the caller refuses it.
    if (name == u"true" || name == u"True")
        return std::make_unique<LiteralExpr>(m_line, true);
    if (name == u"false" || name == u"False")
        return std::make_unique<LiteralExpr>(m_line, false);
    if (name == u"none" || name == u"None")
        return std::make_unique<LiteralExpr>(m_line, Value());
    // Reserved only at the start of a path; after a dot, as in `a.in`, they are attribute names.
    static const QStringList keywords{u"and"_s, u"or"_s, u"not"_s, u"in"_s};
    if (keywords.contains(name))
        fail(u"Unexpected \"%1\"."_s.arg(name));
    QList<QString> path;
    while (peek().isOperator(u".")) {
        next();
        const Token attribute = next();
        if (attribute.kind != Token::Kind::Name && attribute.kind != Token::Kind::Integer)
            fail(u"Expected an attribute name after \".\" but found %1."_s.arg(describe(attribute)));
        path.append(attribute.text);
    }
    // Made for the two special names as well, which use it as their fallback outside of loops and
    // blocks.
    auto lookup = std::make_unique<LookupExpr>(m_line, intern(name), path);
    if (name == u"forloop")
        return std::make_unique<ForloopExpr>(m_line, path, std::move(lookup));
    // Only `block.super` itself is special; `block.title` and `block.super.x` are ordinary
    // lookups.
    if (name == u"block" && path == QList<QString>{u"super"_s})
        return std::make_unique<BlockSuperExpr>(m_line, std::move(lookup));
    return lookup;
}

} // namespace Vorlet::Templating
