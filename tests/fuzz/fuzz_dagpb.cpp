// dag-pb blocks and the UnixFS data inside them: whatever decodes encodes and decodes again to
// the same links and data.
#include "fuzzing.h"

#include <unixfs/dagpbnode.h>
#include <unixfs/unixfsdata.h>

using namespace IpfsNode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray block = Fuzzing::bytes(data, size);
    if (const auto node = DagPbNode::decode(block)) {
        const auto again = DagPbNode::decode(node->encode());
        Fuzzing::require(again.has_value(), "an encoded node does not decode");
        Fuzzing::require(again->links.size() == node->links.size(), "links lost in a round trip");
        Fuzzing::require(again->data == node->data, "data changed in a round trip");
        if (node->data) {
            if (const auto unixfs = UnixFsData::decode(*node->data))
                Fuzzing::require(UnixFsData::decode(unixfs->encode()).has_value(), "encoded UnixFS data does not decode");
        }
    }
    // The UnixFS data alone, as a raw field of a node would hold it.
    if (const auto unixfs = UnixFsData::decode(block))
        Fuzzing::require(UnixFsData::decode(unixfs->encode()).has_value(), "encoded UnixFS data does not decode");
    return 0;
}
