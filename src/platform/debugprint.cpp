#include "debugprint.h"

#include "printgathering.h"

using namespace Qt::StringLiterals;

namespace Vorlet {

// Control characters are written as escapes, so that text from outside cannot send terminal
// control sequences; the quote and the backslash are escaped to keep the line readable.
static bool needsEscape(char16_t c)
{
    return c == u'\\' || c == u'"' || c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

static void appendEscape(QString &out, char16_t c)
{
    switch (c) {
    case u'\\':
        out.append(u"\\\\"_s);
        break;
    case u'"':
        out.append(u"\\\""_s);
        break;
    case u'\n':
        out.append(u"\\n"_s);
        break;
    case u'\r':
        out.append(u"\\r"_s);
        break;
    case u'\t':
        out.append(u"\\t"_s);
        break;
    default:
        out.append(u"\\u{"_s + QString::number(c, 16).toUpper() + u'}');
    }
}

void debugPrint(const QString &text)
{
    QString quoted;
    quoted.reserve(text.size() + 3);
    quoted.append(u'"');
    // Runs of characters that need no escape are copied whole.
    const QChar *characters = text.constData();
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = characters[i].unicode();
        if (!needsEscape(c))
            continue;
        quoted.append(characters + run, i - run);
        appendEscape(quoted, c);
        run = i + 1;
    }
    quoted.append(characters + run, text.size() - run);
    quoted.append(u"\"\n"_s);
    PrintGathering::print(quoted.toUtf8());
}

} // namespace Vorlet
