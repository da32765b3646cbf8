#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace Vorlet::Templating {

// One token of an expression or tag: a name (also keywords such as `and`, `in`), a number,
// a string with its escapes decoded, or an operator (| : , . ( ) == != < > <= >= -).
struct Token
{
    enum class Kind { Name, Integer, Float, String, Operator, End };
    Kind kind = Kind::End;
    QString text; // the name, the decoded string or the operator
    qint64 integer = 0;
    double number = 0.0;

    bool is(Kind k, QStringView t) const { return kind == k && text == t; }
    bool isOperator(QStringView op) const { return is(Kind::Operator, op); }
    bool isName(QStringView name) const { return is(Kind::Name, name); }
};

// Cuts the inside of {{ }} or {% %} into tokens, ending with one End token.
class ExpressionTokenizer final
{
public:
    // On failure returns false and sets `error` to a sentence saying what is wrong.
    static bool tokenize(QStringView text, QList<Token> &tokens, QString &error);
};

} // namespace Vorlet::Templating
