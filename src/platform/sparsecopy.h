#pragma once

#include <platform/result.h>

#include <QString>

namespace Vorlet::SparseCopy {

// Copies the first `size` bytes of the open file `source` into a new file at `destination`
// (which must not exist yet), region by region: the holes of a sparse file stay holes, so a
// file of mostly nothing takes as little room as the original. Where the file system cannot
// say where the data lies, every byte is copied. A destination left half-made is removed.
[[nodiscard]] Result<> copy(int source, qint64 size, const QString &destination);

} // namespace Vorlet::SparseCopy
