#pragma once

#include <QByteArray>

namespace IpfsNode {

// The Content-Type for a file: by its name's extension, else sniffed from its first bytes.
QByteArray contentTypeFor(const QByteArray &fileName, const QByteArray &head);

} // namespace IpfsNode
