#pragma once

#include "varint.h"

#include <QByteArray>

#include <cstdint>
#include <functional>

namespace IpfsNode::Protobuf {

inline void appendKey(QByteArray &out, int field, int wireType)
{
    appendVarint(out, std::uint64_t(field) << 3 | std::uint64_t(wireType));
}

inline void appendUint(QByteArray &out, int field, std::uint64_t value)
{
    appendKey(out, field, 0);
    appendVarint(out, value);
}

inline void appendBytes(QByteArray &out, int field, QByteArrayView value)
{
    appendKey(out, field, 2);
    appendVarint(out, std::uint64_t(value.size()));
    out.append(value);
}

// One field as read: varint fields fill `number`, length-delimited ones `bytes`.
struct Field
{
    int number = 0;
    int wireType = 0;
    std::uint64_t value = 0;
    QByteArray bytes;
};

// Calls `onField` for each field of `message`; false on malformed input, on a wire type other
// than varint or length-delimited, or when `onField` refuses a field.
bool parse(const QByteArray &message, const std::function<bool(const Field &)> &onField);

} // namespace IpfsNode::Protobuf
