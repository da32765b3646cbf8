#pragma once

#include "templateerror.h"

#include <QList>
#include <QStringView>

namespace Vorlet::Templating {

// One piece of template text: plain text, the inside of {{ }} or the inside of {% %}.
// Comments are dropped. The views point into the source given to split().
struct Chunk
{
    enum class Kind { Text, Variable, Tag };
    Kind kind = Kind::Text;
    QStringView content;
    int line = 1; // where the piece starts
};

// Cuts template text into chunks. A closing }} or %} inside a quoted string does not end the
// piece; one that never comes is a syntax error at the line of the opening.
class TemplateLexer final
{
public:
    static TemplateResult<QList<Chunk>> split(QStringView source, const QString &templateName);
};

} // namespace Vorlet::Templating
