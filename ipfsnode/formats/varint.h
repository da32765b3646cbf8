#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace IpfsNode {

// Unsigned LEB128 as multiformats and protobuf use it.
void appendVarint(QByteArray &out, std::uint64_t value);
QByteArray varint(std::uint64_t value);

// Reads one minimal varint at `pos` and moves `pos` past it; nullopt on truncated,
// overlong or non-minimal input.
std::optional<std::uint64_t> readVarint(const QByteArray &in, qsizetype &pos);

} // namespace IpfsNode
