#pragma once

#include <QByteArray>
#include <QString>

namespace Vorlet::Api {

// The Content-Type of a public file by its extension (compared lower-cased);
// "application/octet-stream" for any other extension or none.
QByteArray contentTypeForFileName(const QString &fileName);

} // namespace Vorlet::Api
