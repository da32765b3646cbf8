#pragma once

#include <formats/cid.h>

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>

namespace IpfsNode {

struct DagPbLink
{
    QByteArray hash; // the target's CID bytes
    QByteArray name;
    std::uint64_t tsize = 0;
};

// A dag-pb block: links (sorted by name when encoded) then the optional data.
struct DagPbNode
{
    QList<DagPbLink> links;
    std::optional<QByteArray> data;

    QByteArray encode() const;
    static std::optional<DagPbNode> decode(const QByteArray &block);
};

} // namespace IpfsNode
