#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace Vorlet {

// Writes `data` to `path` through a temporary file beside it that is renamed over the target,
// so a crash never leaves a half-written file: readers see the old bytes or the new ones.
[[nodiscard]] Result<> writeFileAtomically(const QString &path, const QByteArray &data,
                                           QFileDevice::Permissions permissions = {});

} // namespace Vorlet
