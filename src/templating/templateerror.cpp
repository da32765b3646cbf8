/*
 * Puts a TemplateError into words and into the program-wide error type.
 */
#include "templateerror.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Templating {

QString TemplateError::toString() const
{
    if (templateName.isEmpty())
        return line > 0 ? u"Line "_s + QString::number(line) + u": "_s + message : message;
    if (line <= 0)
        return templateName + u": "_s + message;
    return templateName + u", line "_s + QString::number(line) + u": "_s + message;
}

Vorlet::Error TemplateError::toError() const
{
    ErrorCode code = ErrorCode::Invalid;
    if (kind == Kind::TemplateNotFound)
        code = ErrorCode::NotFound;
    else if (kind == Kind::Syntax)
        code = ErrorCode::Parse;
    return Vorlet::Error{code, toString(), toString()};
}

} // namespace Vorlet::Templating
