#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QString>

namespace IpfsNode {

// Reads a file of the repository, which must be a regular file: anything else in its place (a
// FIFO, a device, a folder) is refused without being opened, so no read waits on it. A missing
// file fails with ErrorCode::NotFound; one larger than `maxSize` is refused.
Vorlet::Result<QByteArray> readRegularFile(const QString &path, qint64 maxSize);

} // namespace IpfsNode
