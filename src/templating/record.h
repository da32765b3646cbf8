#pragma once

#include "value.h"

#include <QStringList>
#include <QString>

namespace Vorlet::Templating {

// A record of the program seen by a template: `article.title` reads the field "title". An
// adapter answers from the record itself, so nothing is copied into a map. Implementations
// must be safe to read from several threads at once (renders share them).
class Record
{
public:
    virtual ~Record() = default;

    // The field's value, or null when the record has no field of that name.
    virtual Value field(const QString &name) const = 0;
    // The names of the fields, in their natural order (`for key, value in record`).
    virtual QStringList fieldNames() const = 0;
};

} // namespace Vorlet::Templating
