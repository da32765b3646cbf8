#pragma once

#include <QByteArray>
#include <QString>

namespace Vorlet::Namewell {

class UInt256;

// Keccak-256 as Ethereum uses it (not SHA3-256).
QByteArray keccak256(QByteArrayView bytes);
QString keccak256Hex(const QString &text);

// The ENS node of a name: each label lower-cased, empty labels dropped; 32 bytes.
QByteArray namehash(const QString &name);

QString decimalString(const UInt256 &value);
QString base64Encoded(const QString &text);
// Pairs of hexadecimal digits; an optional "0x" is dropped; a bad digit or an odd count
// gives empty bytes.
QByteArray dataFromHex(const QString &hex);

} // namespace Vorlet::Namewell
