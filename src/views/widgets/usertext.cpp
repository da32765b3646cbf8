/*
 * Keeps user text literal by doubling ampersands for actions, escaping HTML for rich text, or
 * switching a label to plain text.
 */
#include "usertext.h"

#include <QLabel>

using namespace Qt::StringLiterals;

namespace Vorlet::Views::UserText {

QString forAction(const QString &text)
{
    QString escaped = text;
    return escaped.replace(u'&', u"&&"_s);
}

QString forRichText(const QString &text)
{
    return text.toHtmlEscaped();
}

void show(QLabel *label, const QString &text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

} // namespace Vorlet::Views::UserText
