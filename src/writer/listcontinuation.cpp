#include "listcontinuation.h"

#include <QRegularExpression>

#include <limits>

using namespace Qt::StringLiterals;

namespace Vorlet::Writer::ListContinuation {

// Indent, a bullet with the space after it, an item number with its full stop and space, and
// the first character of the item's text.
static const QRegularExpression &listLine()
{
    static const QRegularExpression expression(uR"(^(\s*)((?:(?:\*|\+|-|)\s+)?)((?:\d+\.\s+)?)(\S)?)"_s,
                                               QRegularExpression::MultilineOption);
    return expression;
}

// The item number's leading digits, one more, saturating at the largest 64-bit value.
static QString nextNumber(const QString &numbered)
{
    qint64 value = 0;
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    for (const QChar c : numbered) {
        if (!c.isDigit())
            break;
        const int digit = c.digitValue();
        value = value > (largest - digit) / 10 ? largest : value * 10 + digit;
    }
    return QString::number(value == largest ? largest : value + 1) + u'.';
}

static bool isToDo(const QString &line)
{
    return line.size() >= 6 && line.startsWith(u"- ["_s) && line.mid(4, 2) == u"] "_s
           && (line[3] == u' ' || line[3] == u'x' || line[3] == u'X');
}

std::optional<Edit> afterReturn(const QString &endedLine)
{
    const QRegularExpressionMatch match = listLine().match(endedLine);
    if (!match.hasMatch())
        return std::nullopt;
    const QString indent = match.captured(1);
    const QString bullet = match.captured(2);
    const QString number = match.captured(3);
    if (match.captured(4).isEmpty()) {
        if (bullet.isEmpty() && number.isEmpty())
            return std::nullopt;
        return Edit{true, indent};
    }
    QString marker;
    if (!bullet.isEmpty())
        marker = bullet.chopped(1);
    else if (!number.isEmpty())
        marker = nextNumber(number);
    else
        return std::nullopt;
    if (isToDo(endedLine)) {
        if (endedLine.size() == 6)
            return Edit{true, QString()};
        return Edit{false, indent + marker + u" [ ] "_s};
    }
    return Edit{false, indent + marker + u' '};
}

} // namespace Vorlet::Writer::ListContinuation
