#include "debugprint.h"

#include "printgathering.h"

using namespace Qt::StringLiterals;

namespace Vorlet {

void debugPrint(const QString &text)
{
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(u'"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\':
            quoted.append(u"\\\\"_s);
            break;
        case u'"':
            quoted.append(u"\\\""_s);
            break;
        case u'\n':
            quoted.append(u"\\n"_s);
            break;
        case u'\r':
            quoted.append(u"\\r"_s);
            break;
        case u'\t':
            quoted.append(u"\\t"_s);
            break;
        default:
            // Other control characters are written as escapes, so that text from outside cannot
            // send terminal control sequences.
            if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
                quoted.append(u"\\u{"_s + QString::number(c.unicode(), 16).toUpper() + u'}');
            else
                quoted.append(c);
        }
    }
    quoted.append(u"\"\n"_s);
    PrintGathering::print(quoted.toUtf8());
}

} // namespace Vorlet
