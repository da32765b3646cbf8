/*
 * Drops the characters that do not belong in a file name, going by whole code points so that one
 * outside the 16-bit range is judged by its own category and not as two surrogates. Nothing takes
 * a dropped character's place: "a/b: c" becomes "ab c", and text made only of forbidden characters
 * gives an empty name.
 */
#include "filename.h"

#include <QList>

namespace Vorlet {

static bool isForbiddenInFileName(char32_t c)
{
    switch (c) {
    case u'\\':
    case u'/':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
    case 0x0a:
    case 0x0b:
    case 0x0c:
    case 0x0d:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        break;
    }
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_NotAssigned:
    case QChar::Other_Surrogate:
        return true;
    default:
        return false;
    }
}

QString sanitizedFileName(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (!isForbiddenInFileName(c))
            result.append(QString::fromUcs4(&c, 1));
    }
    return result;
}

} // namespace Vorlet
