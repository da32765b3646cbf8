#pragma once

#include <QByteArray>

#include <optional>
#include <utility>

namespace Vorlet::Namewell {

// Unsigned varints in the multiformats layout, at most four 7-bit groups (0 ... 2^28 - 1).
namespace VarUInt {
// (value, index just past the varint), or nothing when cut off, not minimal or too long.
std::optional<std::pair<quint32, qsizetype>> decode(QByteArrayView bytes, qsizetype offset);
std::optional<QByteArray> encode(quint64 value);
} // namespace VarUInt

} // namespace Vorlet::Namewell
