#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace IpfsNode {

// The text encodings of identifiers: RFC 4648 base32 (no padding), base36 and base58btc.
QByteArray base32Encode(const QByteArray &data, bool upper = false);
std::optional<QByteArray> base32Decode(QByteArrayView text);
QByteArray base36Encode(const QByteArray &data);
std::optional<QByteArray> base36Decode(QByteArrayView text);
QByteArray base58Encode(const QByteArray &data);
std::optional<QByteArray> base58Decode(QByteArrayView text);

// Multibase text with its prefix character ('b', 'B', 'k', 'K', 'z', 'f', 'F').
std::optional<QByteArray> multibaseDecode(QByteArrayView text);

} // namespace IpfsNode
