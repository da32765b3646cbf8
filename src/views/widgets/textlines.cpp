/*
 * Lets Qt's text layout find the line breaks and copies each line out of the text as a string.
 */
#include "textlines.h"

#include <QFontMetricsF>
#include <QTextLayout>

namespace Vorlet::Views {

QStringList textLines(const QString &text, const QFont &font, qreal width, int maxLines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides where the line ends, so it has to be set before textLength() is read.
        line.setLineWidth(width);
        // With a maxLines of 1 the very first line comes here and takes the whole text.
        if (lines.size() == maxLines - 1) {
            // The last line holds the rest, cut to the width.
            const QString rest = text.mid(line.textStart()).simplified();
            lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace Vorlet::Views
