/*
 * Writes a template's fixed text and the values of its output expressions, where text and integers
 * need no new QString and null writes nothing.
 */
#include "outputnode.h"

#include "renderstate.h"

namespace Vorlet::Templating {

void TextNode::render(RenderState &state) const
{
    state.write(m_text);
}

// The decimal text of an integer, as Value::toString() writes it, made in `buffer`.
static QStringView integerText(qint64 number, char16_t (&buffer)[20])
{
    char16_t *const end = std::end(buffer);
    char16_t *digit = end;
    // Unsigned negation covers the smallest qint64, whose 19 digits and sign fill the 20
    // characters.
    quint64 magnitude = number < 0 ? 0 - quint64(number) : quint64(number);
    do {
        *--digit = char16_t(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (number < 0)
        *--digit = u'-';
    return QStringView(digit, end - digit);
}

void OutputNode::render(RenderState &state) const
{
    Value scratch;
    // May point into scratch, which therefore lives until the value is written.
    const Value *value = m_expr->lookup(state, scratch);
    if (const QString *text = value->string()) {
        state.write(*text);
    } else if (value->kind() == Value::Kind::Int) {
        char16_t buffer[20];
        state.write(integerText(value->toInt(), buffer));
    } else if (!value->isNull()) {
        state.write(value->toString());
    }
}

} // namespace Vorlet::Templating
