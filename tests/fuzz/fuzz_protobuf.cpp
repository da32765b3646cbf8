// The node's protobuf and varint readers: every field and varint they hand on lies within the
// message.
#include "fuzzing.h"

#include <formats/protobuf.h>
#include <formats/varint.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray message = Fuzzing::bytes(data, size);
    qsizetype fieldBytes = 0;
    IpfsNode::Protobuf::parse(message, [&](const IpfsNode::Protobuf::Field &field) {
        Fuzzing::require(field.wireType == 0 || field.wireType == 2, "a wire type the reader refuses");
        fieldBytes += field.bytes.size();
        // Nested messages are read the same way, as the decoders do.
        if (field.wireType == 2)
            IpfsNode::Protobuf::parse(field.bytes, [](const IpfsNode::Protobuf::Field &) { return true; });
        return true;
    });
    Fuzzing::require(fieldBytes <= message.size(), "fields longer than their message");
    // A run of varints, as the length prefixes of the wire read them.
    qsizetype pos = 0;
    while (pos < message.size()) {
        const qsizetype before = pos;
        if (!IpfsNode::readVarint(message, pos))
            break;
        Fuzzing::require(pos > before && pos <= message.size(), "a varint read out of its bytes");
    }
    return 0;
}
