/*
 * Writes the UnixFS message as protobuf fields and reads it back. Both methods use the same field
 * numbers, 1 to 6, which are the stored format and cannot change without making existing blocks
 * unreadable.
 */
#include "unixfsdata.h"

#include <formats/protobuf.h>

namespace IpfsNode {

QByteArray UnixFsData::encode() const
{
    // Fields go out in ascending order, so equal messages give equal bytes and hence equal CIDs.
    // The tests are for presence, not value: a file size of 0 is passed on as well.
    QByteArray out;
    Protobuf::appendUint(out, 1, type);
    if (data)
        Protobuf::appendBytes(out, 2, *data);
    if (fileSize)
        Protobuf::appendUint(out, 3, *fileSize);
    for (std::uint64_t size : blockSizes)
        Protobuf::appendUint(out, 4, size);
    if (hashType)
        Protobuf::appendUint(out, 5, *hashType);
    if (fanout)
        Protobuf::appendUint(out, 6, *fanout);
    return out;
}

std::optional<UnixFsData> UnixFsData::decode(const QByteArray &bytes)
{
    UnixFsData result;
    bool hasType = false;
    // Wire type 0 is a varint, 2 a run of bytes. A known field of the wrong wire type rejects the
    // message; when a single field is repeated, its last value stays.
    const bool ok = Protobuf::parse(bytes, [&](const Protobuf::Field &f) {
        switch (f.number) {
        case 1:
            if (f.wireType != 0 || f.value > HamtShard)
                return false;
            result.type = f.value;
            hasType = true;
            return true;
        case 2:
            if (f.wireType != 2)
                return false;
            result.data = f.bytes;
            return true;
        case 3:
            if (f.wireType != 0)
                return false;
            result.fileSize = f.value;
            return true;
        case 4:
            // One size per field: the packed form, wire type 2, is refused.
            if (f.wireType == 0) {
                result.blockSizes.append(f.value);
                return true;
            }
            return false;
        case 5:
            if (f.wireType != 0)
                return false;
            result.hashType = f.value;
            return true;
        case 6:
            if (f.wireType != 0)
                return false;
            result.fanout = f.value;
            return true;
        default:
            return true; // mode, mtime and later fields are not used here
        }
    });
    // The type must have been present, or the struct's default would pass a message without one
    // off as a file.
    if (!ok || !hasType)
        return std::nullopt;
    return result;
}

} // namespace IpfsNode
