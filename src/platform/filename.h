#pragma once

#include <QString>

namespace Vorlet {

// `text` without \ / : * ? " < > |, line breaks, control, format and unassigned characters;
// everything else (spaces and dots too) stays.
QString sanitizedFileName(const QString &text);

} // namespace Vorlet
