#pragma once

#include "address.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

namespace Vorlet::Namewell::Abi {

// Words are 64 lower-case hexadecimal digits. Reading positions count digits after "0x".
QString encodeBytes32(QByteArrayView bytes);       // right-padded, at most 32 bytes
QString encodeIntWord(qint64 value);               // two's complement
QString encodeDynamicBytes(QByteArrayView bytes);  // length word, bytes, zero padding
QString encodeAddress(const Address &address);     // 24 zeros, then the lower-case digits

std::optional<std::pair<QString, qsizetype>> readWord(const QString &text, qsizetype position);
// The word as an unsigned number that fits a signed 64-bit integer.
std::optional<std::pair<qint64, qsizetype>> readIntWord(const QString &text, qsizetype position);
// At byte offset `offset`: a length word, then that many bytes.
std::optional<QByteArray> readDynamicBytes(const QString &text, qint64 offset);

// Reply decoders by result kind; nothing when the reply cannot be read.
std::optional<Address> decodeAddress(const QString &text);     // zero address is none
std::optional<QByteArray> decodeBytes(const QString &text);    // empty is none
std::optional<QString> decodeString(const QString &text, bool emptyIsNone);
std::optional<QString> decodeURL(const QString &text); // a string that forms a URL

} // namespace Vorlet::Namewell::Abi
