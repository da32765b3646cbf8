#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace IpfsNode {

// `text` for an error reply that may echo what a client sent: control bytes (NUL, escape,
// line breaks, ...) become "\xNN", so a reply cannot carry them into a terminal, a log line or
// a header.
QByteArray printable(QByteArrayView text);

} // namespace IpfsNode
