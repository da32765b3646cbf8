/*
 * Converts dag-pb nodes to block bytes and back. Encoding writes the links ahead of the data, and
 * decoding accepts just that field order, giving no node once anything is out of place. Decoding
 * does not check the order of names, so a block with unsorted links decodes but encodes to
 * different bytes.
 */
#include "dagpbnode.h"

#include <formats/protobuf.h>

#include <algorithm>

namespace IpfsNode {

QByteArray DagPbNode::encode() const
{
    QList<DagPbLink> sorted = links;
    // Must be stable: a file's links all have empty names, and their order is the order of the
    // file's bytes.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const DagPbLink &a, const DagPbLink &b) { return a.name < b.name; });
    QByteArray out;
    for (const DagPbLink &link : sorted) {
        QByteArray encoded;
        Protobuf::appendBytes(encoded, 1, link.hash);
        Protobuf::appendBytes(encoded, 2, link.name);
        Protobuf::appendUint(encoded, 3, link.tsize);
        Protobuf::appendBytes(out, 2, encoded);
    }
    if (data)
        Protobuf::appendBytes(out, 1, *data);
    return out;
}

std::optional<DagPbNode> DagPbNode::decode(const QByteArray &block)
{
    DagPbNode node;
    const bool ok = Protobuf::parse(block, [&node](const Protobuf::Field &field) {
        if (field.wireType != 2)
            return false;
        if (field.number == 1) {
            if (node.data)
                return false;
            node.data = field.bytes;
            return true;
        }
        // Data closes the node, so a link after it fails the whole block, as does an unknown
        // field.
        if (field.number != 2 || node.data)
            return false;
        DagPbLink link;
        bool hasHash = false;
        const bool linkOk = Protobuf::parse(field.bytes, [&](const Protobuf::Field &f) {
            if (f.number == 1 && f.wireType == 2) {
                if (!Cid::fromBytes(f.bytes))
                    return false;
                link.hash = f.bytes;
                hasHash = true;
            } else if (f.number == 2 && f.wireType == 2) {
                link.name = f.bytes;
            } else if (f.number == 3 && f.wireType == 0) {
                link.tsize = f.value;
            } else {
                return false;
            }
            return true;
        });
        // Only the hash is required; a missing name stays empty and a missing size stays 0.
        if (!linkOk || !hasHash)
            return false;
        node.links.append(link);
        return true;
    });
    if (!ok)
        return std::nullopt;
    return node;
}

} // namespace IpfsNode
