#pragma once

#include <Namewell/uint256.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace Vorlet::Wallet {

// Each byte as two lower-case hexadecimal digits, in order.
QStringList dataToHexByteStrings(const QByteArray &bytes);
// The digits of dataToHexByteStrings joined, without a prefix.
QString hexString(const QByteArray &bytes);
// "0x" and the hexadecimal text of the UTF-8 bytes of `text`.
QString hexEncodedWithPrefix(const QString &text);
// Pairs of hexadecimal digits to bytes, a last odd digit ignored; fewer than two characters give
// empty bytes; nothing when a pair is not a byte.
std::optional<QByteArray> hexadecimalData(const QString &text);

// Strict readers of JSON-RPC values: "0x" then hexadecimal digits (an even number for bytes,
// exactly `size` bytes unless it is negative); a quantity fits 256 bits.
std::optional<QByteArray> bytesFromHex(const QString &text, qsizetype size = -1);
std::optional<Namewell::UInt256> quantityFromHex(const QString &text);

} // namespace Vorlet::Wallet
