#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QString>

namespace Vorlet {

// Files of the library and of bundles are read only when they are plain files: a FIFO, socket
// or device under a record's name is refused without being opened, so that reading it never
// waits for a writer or reads without end. Links to plain files are followed; files built into
// the program (":/...") are read as they are.
namespace PlainFile {

// Whether `path` is a plain file (or a link to one); nothing is opened.
[[nodiscard]] bool exists(const QString &path);

// The whole file, or NotFound, Invalid (not a plain file, or larger than `maxBytes` when that is
// not negative: refused before anything is read, or once a file growing meanwhile passes it) or
// Io. At least `padding` bytes of capacity follow the end, for parsers that read a little past it.
[[nodiscard]] Result<QByteArray> read(const QString &path, qsizetype padding = 0, qint64 maxBytes = -1);

} // namespace PlainFile

} // namespace Vorlet
