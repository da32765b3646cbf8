/*
 * Walks a protobuf message field by field and hands each to a callback, without building a tree.
 * Nested messages arrive as bytes, which the callback can parse in turn.
 */
#include "protobuf.h"

namespace IpfsNode::Protobuf {

bool parse(const QByteArray &message, const std::function<bool(const Field &)> &onField)
{
    qsizetype pos = 0;
    while (pos < message.size()) {
        const auto key = readVarint(message, pos);
        // Field numbers run from 1 to 2^29 - 1. Key 0x12 means field 2, wire type 2.
        if (!key || (*key >> 3) == 0 || (*key >> 3) > 0x1fffffff)
            return false;
        Field field;
        field.number = int(*key >> 3);
        field.wireType = int(*key & 7);
        if (field.wireType == 0) {
            const auto value = readVarint(message, pos);
            if (!value)
                return false;
            field.value = *value;
        } else if (field.wireType == 2) {
            const auto length = readVarint(message, pos);
            // Compared unsigned before the cast, so a huge length cannot turn negative.
            if (!length || *length > std::uint64_t(message.size() - pos))
                return false;
            field.bytes = message.mid(pos, qsizetype(*length));
            pos += qsizetype(*length);
        } else {
            return false;
        }
        // Earlier fields were already delivered when a later one fails.
        if (!onField(field))
            return false;
    }
    return true;
}

} // namespace IpfsNode::Protobuf
