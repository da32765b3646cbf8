#pragma once

#include "templateerror.h"

#include <QString>

namespace Vorlet::Templating {

// Where an environment finds the templates that `include` and `extends` name, and the ones
// rendered by name. Called from several threads at once.
class Loader
{
public:
    virtual ~Loader() = default;

    // The text of the template called `name`, or a TemplateNotFound error.
    virtual TemplateResult<QString> source(const QString &name) const = 0;
};

} // namespace Vorlet::Templating
